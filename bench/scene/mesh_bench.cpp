// Mesh animation costs against their references: a skinned upload whose
// tracks become half-float textures against copying the same frame bytes,
// and the mesh animation updater over 1,000 mesh instances (walk, advance
// and per-draw values) against advancing the same instances from a flat
// list.
// The animation reports the heap allocations per frame after the first,
// which must stay 0.

// The scene frame benchmark of this program replaces operator new.
#define BENCH_SUPPORT_COUNTER_ONLY
#include "../counting_allocator.hpp"

#include <zvl/scene/internal/assets/meshes/mesh.hpp>
#include <zvl/scene/internal/components/mesh_instance.hpp>
#include <zvl/scene/internal/entity/entity.hpp>
#include <zvl/interfaces/render_list.hpp>
#include <zvl/scene/asset_manager.hpp>
#include <zvl/scene/scene.hpp>
#include <zvl/scene/internal/updaters/updaters.hpp>
#include <zvl/types/event_manager.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/utils/resource_manager.hpp>

#include "bench_scene.hpp"
#include "null_gpu.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using zvl::bench::bench_scene;

// The indices are 16-bit, so this must not exceed 65,536; the highest index used is 64,999.
constexpr std::size_t k_vertices = 65000;
constexpr std::uint32_t k_bones = 50;
constexpr std::uint32_t k_frames = 100;
constexpr std::uint32_t k_instances = 1000;

// Builds a rig with one sub-geometry covering all indices, each vertex used once and in order, and
// one track of 50 * 100 = 5,000 bone matrices.
zvl::skinned_mesh_data skinned_rig()
{
    zvl::skinned_mesh_data data;
    data.vertices.resize(k_vertices);
    data.indices16.resize(k_vertices);
    for (std::size_t i = 0; i < k_vertices; ++i)
        data.indices16[i] = static_cast<std::uint16_t>(i);
    data.sub_geometries = {{0, static_cast<std::uint32_t>(k_vertices), 0}};
    data.sub_geometry_names = {"body"};
    data.bone_count = k_bones;
    // The first number is k_frames times the second: 100 * 33,000,000 = 3,300,000,000. A change to
    // the frame count has to keep them in step.
    zvl::skinned_mesh_animation track{"walk", 3'300'000'000, 33'000'000, {}, k_frames};
    track.frames.resize(std::size_t{k_bones} * k_frames);
    // The values climb by 0.37 across matrix borders and restart at -8 once they would pass 8:
    // -7.63, -7.26, up to about 7.91, then -8 again. So they stay within -8 and 8 and vary from
    // float to float.
    float value = -8.f;
    for (auto& matrix : track.frames)
        for (float& f : matrix)
            f = (value += 0.37f) > 8.f ? (value = -8.f) : value;
    data.animations.push_back(std::move(track));
    return data;
}

// 50 bones * 100 frames * 12 floats * 4 bytes gives 240,000 bytes.
constexpr std::int64_t frame_bytes = std::int64_t{k_bones} * k_frames * 12 * sizeof(float);

void skinned_upload_to_half_textures(benchmark::State& state)
{
    bench_scene scene;
    zvl::assets::mesh mesh("rig", &scene.owner.render_engine(), scene.context);
    const zvl::skinned_mesh_data source = skinned_rig();
    // The source is const and used again, so each upload is handed a copy of its own.
    zvl::skinned_mesh_data first = source;
    mesh.upload_data("rig.zskm", first);
    // The first upload and the build are done before the loop, so the timed uploads replace the
    // data of a mesh that already has some.
    scene.build();
    for (auto _ : state) {
        // Copying the 65,000 vertices and the track is not part of the upload, so the timer is
        // stopped for it.
        state.PauseTiming();
        zvl::skinned_mesh_data data = source;
        state.ResumeTiming();
        mesh.upload_data("rig.zskm", data);
    }
    // Only the track's bytes are counted, not vertices or indices, to match what the memcpy
    // reference moves.
    state.SetBytesProcessed(state.iterations() * frame_bytes);
}
BENCHMARK(skinned_upload_to_half_textures)->Unit(benchmark::kMillisecond);

void skinned_frames_memcpy(benchmark::State& state)
{
    const zvl::skinned_mesh_data source = skinned_rig();
    std::vector<std::uint8_t> copy(static_cast<std::size_t>(frame_bytes));
    for (auto _ : state) {
        std::memcpy(copy.data(), source.animations[0].frames.data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * frame_bytes);
}
BENCHMARK(skinned_frames_memcpy)->Unit(benchmark::kMillisecond);

// 1,000 drawn entities in groups of ten, as effects nest their models,
// each playing the rig's track.
struct animated_scene {
    bench_scene scene;
    std::shared_ptr<zvl::assets::mesh> rig;
    std::vector<std::shared_ptr<zvl::components::mesh_instance>> instances;

    // The scene is declared before the rig because the rig's initialiser takes the engine and
    // context from it.
    animated_scene() : rig(std::make_shared<zvl::assets::mesh>("rig", &scene.owner.render_engine(), scene.context))
    {
        zvl::skinned_mesh_data data = skinned_rig();
        // The geometry is cut to one triangle, while the full track of 50 bones and 100 frames
        // stays, so animation is what remains to be measured.
        data.vertices.resize(3);
        data.indices16 = {0, 1, 2};
        data.sub_geometries = {{0, 3, 0}};
        rig->upload_data("rig.zskm", data);
        std::shared_ptr<zvl::interfaces::entity> group;
        for (std::uint32_t i = 0; i < k_instances; ++i) {
            // A new group starts at 0, 10, 20 and so on, which makes 100 groups under the root
            // with ten models each.
            if (i % 10 == 0) {
                group = scene.owner.create_entity("group");
                scene.owner.get_root()->add_child(group);
            }
            auto e = scene.owner.create_entity("model");
            auto instance = std::make_shared<zvl::components::mesh_instance>();
            instance->set_mesh(rig);
            // Odd instances loop and even ones use the fixed mode, 500 of each, so both modes are
            // exercised.
            instance->animation_change("walk", i % 2 ? zvl::interfaces::animation_mode::loop
                                                     : zvl::interfaces::animation_mode::fixed);
            instance->animation_play();
            e->add_component(instance->as_component());
            group->add_child(e);
            // The flat list serves the reference, which advances the same instances without
            // walking the entities.
            instances.push_back(instance);
        }
        scene.build();
    }
};

void mesh_animation_updater(benchmark::State& state)
{
    animated_scene animated;
    zvl::mesh_animation updater;
    zvl::frame_data frame;
    const zvl::quat rotation{0.f, 0.f, 0.f, 1.f};
    std::int64_t time = 1'000'000;
    // One update runs before the allocation count is taken, so whatever the first frame allocates
    // is not charged to the later ones.
    updater.update(animated.scene.owner, frame, time, rotation);
    const std::uint64_t allocations = bench_support::allocation_count();
    for (auto _ : state) {
        // Time moves on by the same step as in the flat reference, from the same start, so both
        // take the instances through the same times.
        time += 33'333'333;
        updater.update(animated.scene.owner, frame, time, rotation);
    }
    // kAvgIterations divides the total by the number of iterations, which turns it into
    // allocations per frame.
    state.counters["allocations_per_frame"] = benchmark::Counter(
        static_cast<double>(bench_support::allocation_count() - allocations), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * k_instances);
}
BENCHMARK(mesh_animation_updater);

// Calls advance_animation on each instance directly. Set against the updater's figure, this leaves
// the cost of the walk and the per-draw values.
void advance_from_flat_list(benchmark::State& state)
{
    animated_scene animated;
    std::int64_t time = 1'000'000;
    for (auto _ : state) {
        time += 33'333'333;
        for (auto& instance : animated.instances)
            instance->advance_animation(time);
        benchmark::DoNotOptimize(animated.instances.data());
    }
    state.SetItemsProcessed(state.iterations() * k_instances);
}
BENCHMARK(advance_from_flat_list);

} // namespace
