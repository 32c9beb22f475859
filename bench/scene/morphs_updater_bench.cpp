// The morphs updater's frame with one beauty and one lips morph on a
// tracked face (843 + 731 warp vertices, 37,776 bytes uploaded) against
// copying as many vertices (source and morphed positions) from the face.
// It reports the heap allocations per frame, which must stay 0.

// The scene frame benchmark of this program replaces operator new.
#define BENCH_SUPPORT_COUNTER_ONLY
#include "../counting_allocator.hpp"

#include <zvl/interfaces/face_morphing.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/interfaces/morphing.hpp>
#include <zvl/scene/internal/entity/entity.hpp>
#include <zvl/scene/internal/updaters/updaters.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/head_model_tables.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include "bench_scene.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t k_beauty_vertices = 843;
constexpr std::size_t k_lips_vertices = 731;

// The morph shaders come from the library's resource folder.
struct library_files {
    library_files()
    {
        files.add_url_scheme_handler("file");
        files.add_resource_path(std::string("file://") + ZVL_RESOURCES_DIR);
    }
    zvl::resource_manager files;
};

struct morphed_face {
    library_files library;
    zvl::bench::bench_scene scene;
    std::shared_ptr<zvl::entity> head;
    zvl::frame_data frame;

    morphed_face()
    {
        head = std::static_pointer_cast<zvl::entity>(scene.owner.create_entity("head"));
        auto tracker = zvl::interfaces::face_tracker::create();
        tracker->set_face(scene.assets->create_face("face"));
        head->add_component(tracker->as_component());
        scene.owner.get_root()->add_child(head);
        add_morph("beauty", zvl::interfaces::morphing_type::beauty, "$builtin$meshes/beauty")
            ->as_beauty_morphing()
            ->set_face_weight(0.7f);
        add_morph("lips", zvl::interfaces::morphing_type::lips, "$builtin$meshes/lips_morph")->set_weight(0.5f);
        scene.build();

        auto result = zvl::make_event<zvl::zor_recognition_result>();
        result->faces.clear(); // a new result holds one empty face
        zvl::face_data face;
        face.detected = 1;
        face.vertices.assign(zvl::features::base_shape.begin(), zvl::features::base_shape.end());
        result->faces.push_back(std::move(face));
        frame.add_event(std::move(result));
        // Every updater once: the tracker learns that its face is there.
        scene.owner.update(frame, 0, {0.f, 0.f, 0.f, 1.f});
    }

    std::shared_ptr<zvl::interfaces::face_morphing>
    add_morph(const std::string& name, zvl::interfaces::morphing_type type, const std::string& mesh_path)
    {
        auto morph = scene.assets->create_morph(name, type);
        auto mesh = scene.assets->create_static_mesh(name + " warp");
        scene.assets->upload_mesh_data(mesh, mesh_path);
        morph->set_warp_mesh(mesh);
        auto component = zvl::interfaces::face_morphing::create(type);
        component->set_morphing(morph);
        auto e = std::static_pointer_cast<zvl::entity>(scene.owner.create_entity(name));
        e->add_component(component->as_component());
        head->add_child(e);
        return component;
    }
};

void morphs_updater_frame(benchmark::State& state)
{
    morphed_face f;
    zvl::morphs_updater updater;
    updater.update(f.scene.owner, f.frame, 0, {0.f, 0.f, 0.f, 1.f});
    const std::uint64_t before = bench_support::allocation_count();
    for (auto _ : state)
        updater.update(f.scene.owner, f.frame, 0, {0.f, 0.f, 0.f, 1.f});
    state.counters["allocations_per_frame"] =
        static_cast<double>(bench_support::allocation_count() - before) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(k_beauty_vertices + k_lips_vertices));
}
BENCHMARK(morphs_updater_frame);

// Both positions of every warp vertex copied from the face, no arithmetic.
void morphs_reference_copy(benchmark::State& state)
{
    const std::vector<float> face(zvl::features::base_shape.begin(), zvl::features::base_shape.end());
    std::vector<float> out((k_beauty_vertices + k_lips_vertices) * 6);
    for (auto _ : state) {
        for (std::size_t i = 0; i < k_beauty_vertices + k_lips_vertices; ++i) {
            const float* v = &face[(i * 7 % 3308) * 3];
            std::memcpy(&out[i * 6], v, 3 * sizeof(float));
            std::memcpy(&out[i * 6 + 3], v, 3 * sizeof(float));
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(k_beauty_vertices + k_lips_vertices));
}
BENCHMARK(morphs_reference_copy);

} // namespace
