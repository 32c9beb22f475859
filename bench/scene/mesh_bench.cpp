// Mesh animation costs against their references: a skinned upload whose
// tracks become half-float textures against copying the same frame bytes,
// and the per-frame animation of 1,000 mesh instances (walk, advance and
// per-draw values) against advancing the same instances from a flat list.
// The animation reports the heap allocations per frame after the first,
// which must stay 0.

#include "../counting_allocator.hpp"

#include <zvl/scene/internal/assets/meshes/mesh.hpp>
#include <zvl/scene/internal/components/mesh_instance.hpp>
#include <zvl/scene/internal/entity/entity.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/parameters/parameters_builder.hpp>
#include <zvl/scene/internal/render/fxr_renderer/fxr_render_engine.hpp>
#include <zvl/scene/internal/updaters/mesh_updates.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/utils/resource_manager.hpp>

#include "null_gpu.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t k_vertices = 65000;
constexpr std::uint32_t k_bones = 50;
constexpr std::uint32_t k_frames = 100;
constexpr std::uint32_t k_instances = 1000;

// The engine hands the scene on to encoders that these benchmarks never run.
template <class T>
T& unused(benchmark::State& state)
{
    return *reinterpret_cast<T*>(&state);
}

struct built_engine {
    zvl::fxr_render_engine engine{{64, 64}, {64, 64}, zvl::interfaces::render_backend_type::opengl, nullptr, false};

    built_engine()
    {
        engine.set_gpu_factory(
            [](const zvl::fxr_render_engine::gpu_request&) { return std::make_unique<zvl::test::null_gpu>(); });
    }
    void build(benchmark::State& state) { engine.build({}, unused<zvl::scene>(state)); }
};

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
    zvl::skinned_mesh_animation track{"walk", 3'300'000'000, 33'000'000, {}, k_frames};
    track.frames.resize(std::size_t{k_bones} * k_frames);
    float value = -8.f;
    for (auto& matrix : track.frames)
        for (float& f : matrix)
            f = (value += 0.37f) > 8.f ? (value = -8.f) : value;
    data.animations.push_back(std::move(track));
    return data;
}

constexpr std::int64_t frame_bytes = std::int64_t{k_bones} * k_frames * 12 * sizeof(float);

void skinned_upload_to_half_textures(benchmark::State& state)
{
    built_engine r;
    zvl::resource_context context;
    zvl::assets::mesh mesh("rig", &r.engine, context);
    const zvl::skinned_mesh_data source = skinned_rig();
    zvl::skinned_mesh_data first = source;
    mesh.upload_data("rig.zskm", first);
    r.build(state);
    for (auto _ : state) {
        state.PauseTiming();
        zvl::skinned_mesh_data data = source;
        state.ResumeTiming();
        mesh.upload_data("rig.zskm", data);
    }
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

struct animated_scene {
    built_engine r;
    zvl::resource_context context;
    std::shared_ptr<zvl::assets::mesh> rig;
    std::shared_ptr<zvl::entity> root = zvl::make_entity("root");
    std::vector<std::shared_ptr<zvl::components::mesh_instance>> instances;
    std::uint64_t list = 0;

    explicit animated_scene(benchmark::State& state)
        : rig(std::make_shared<zvl::assets::mesh>("rig", &r.engine, context))
    {
        zvl::params_list_description anim{"zvl_ANIM_", {}, true, 0, k_instances};
        list = r.engine.get_assets_builder().get_backend_context().get_parameters_builder().add_params_list(anim);
        zvl::skinned_mesh_data data = skinned_rig();
        data.vertices.resize(3);
        data.indices16 = {0, 1, 2};
        data.sub_geometries = {{0, 3, 0}};
        rig->upload_data("rig.zskm", data);
        // Groups of ten under one parent, as effects nest their models.
        std::shared_ptr<zvl::entity> group;
        for (std::uint32_t i = 0; i < k_instances; ++i) {
            if (i % 10 == 0) {
                group = zvl::make_entity("group");
                root->add_child(group);
            }
            auto e = zvl::make_entity("model");
            e->set_draw_index(static_cast<std::int32_t>(i));
            auto instance = std::make_shared<zvl::components::mesh_instance>();
            instance->set_mesh(rig);
            instance->animation_change("walk", i % 2 ? zvl::interfaces::animation_mode::loop
                                                     : zvl::interfaces::animation_mode::fixed);
            instance->animation_play();
            e->add_component(instance->as_component());
            group->add_child(e);
            instances.push_back(instance);
        }
        r.build(state);
    }
};

void animate_mesh_instances(benchmark::State& state)
{
    animated_scene scene(state);
    zvl::frame_data frame;
    std::int64_t time = 1'000'000;
    const zvl::animation_values_list values{scene.r.engine, scene.list, k_instances};
    zvl::animate_meshes(*scene.root, unused<zvl::interfaces::scene>(state), frame, time, values);
    const std::uint64_t allocations = bench_support::allocation_count();
    for (auto _ : state) {
        time += 33'333'333;
        zvl::animate_meshes(*scene.root, unused<zvl::interfaces::scene>(state), frame, time, values);
    }
    state.counters["allocations_per_frame"] = benchmark::Counter(
        static_cast<double>(bench_support::allocation_count() - allocations), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * k_instances);
}
BENCHMARK(animate_mesh_instances);

void advance_from_flat_list(benchmark::State& state)
{
    animated_scene scene(state);
    std::int64_t time = 1'000'000;
    for (auto _ : state) {
        time += 33'333'333;
        for (auto& instance : scene.instances)
            instance->advance_animation(time);
        benchmark::DoNotOptimize(scene.instances.data());
    }
    state.SetItemsProcessed(state.iterations() * k_instances);
}
BENCHMARK(advance_from_flat_list);

} // namespace
