// Materials of an effect that share one shader file: creating each through
// the asset manager (cached text read, pipeline registration, registry
// entry) against reading the cached text alone.

#include <zvl/scene/asset_manager.hpp>
#include <zvl/scene/fxr_render_engine.hpp>

#include "bench_effect_folder.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int k_materials = 1000;

// Reports the same 720 x 1280 size that the engine below is created with.
struct surface final : zvl::asset_manager_delegate {
    std::pair<std::uint32_t, std::uint32_t> get_surface_size() override { return {720, 1280}; }
};

void create_materials_zvl(benchmark::State& state)
{
    // The reference passes the same name and the same 4,096 spaces, so both benchmarks work with
    // equal text.
    zvl::bench::effect_folder effect("zvl_material_bench_", std::string(4096, ' '));
    surface delegate;
    for (auto _ : state) {
        // Building and tearing down the engine and manager is kept out of the timing. Each
        // iteration needs a new pair, because the names "m0" to "m999" are to be created afresh
        // every time.
        state.PauseTiming();
        auto engine = std::make_unique<zvl::fxr_render_engine>(zvl::extent{720, 1280}, zvl::extent{720, 1280},
                                                               zvl::interfaces::render_backend_type::opengl,
                                                               &effect.context, true);
        auto manager = std::make_unique<zvl::asset_manager>(delegate, zvl::bench::unused<zvl::video_player>(),
                                                            zvl::bench::unused<zvl::audio_manager>(), effect.context);
        manager->set_render_engine(engine.get());
        state.ResumeTiming();
        for (int i = 0; i < k_materials; ++i)
            benchmark::DoNotOptimize(manager->create_material("m" + std::to_string(i), "shared"));
        state.PauseTiming();
        // The manager was given a raw pointer to the engine, so it has to go first.
        manager.reset();
        engine.reset();
        // The timer must be running again when the iteration ends, since the next one begins by
        // pausing it.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * k_materials);
}
BENCHMARK(create_materials_zvl)->Unit(benchmark::kMillisecond);

void read_shader_text_reference(benchmark::State& state)
{
    zvl::bench::effect_folder effect("zvl_material_bench_", std::string(4096, ' '));
    const std::string folder = effect.path.string();
    // One item is a vertex and a fragment read, the two texts behind one material, so items per
    // second compare directly with the creation benchmark.
    for (auto _ : state)
        for (int i = 0; i < k_materials; ++i) {
            benchmark::DoNotOptimize(effect.resources.read_effect_resource_text(folder, "shared.vert"));
            benchmark::DoNotOptimize(effect.resources.read_effect_resource_text(folder, "shared.frag"));
        }
    state.SetItemsProcessed(state.iterations() * k_materials);
}
BENCHMARK(read_shader_text_reference)->Unit(benchmark::kMillisecond);

} // namespace
