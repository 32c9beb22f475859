// Materials of an effect that share one shader file: creating each through
// the asset manager (cached text read, pipeline registration, registry
// entry) against reading the cached text alone.

#include <zvl/scene/internal/asset_manager/asset_manager.hpp>
#include <zvl/scene/internal/render/fxr_renderer/fxr_render_engine.hpp>
#include <zvl/utils/internal/resources/resource_manager.hpp>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int k_materials = 1000;

struct surface final : zvl::asset_manager_delegate {
    std::pair<std::uint32_t, std::uint32_t> get_surface_size() override { return {720, 1280}; }
};

// An effect folder with one shader pair, read through a caching resource
// manager.
struct effect_folder {
    effect_folder() : path(fs::temp_directory_path() / ("zvl_material_bench_" + std::to_string(::getpid())))
    {
        fs::create_directories(path);
        const std::string body(4096, ' ');
        std::ofstream(path / "shared.vert") << "void main() {" << body << "}\n";
        std::ofstream(path / "shared.frag") << "void main() {" << body << "}\n";
        resources.add_url_scheme_handler("file");
        resources.set_use_cache(true);
        context.prefixes.insert("file://" + path.string());
    }
    ~effect_folder() { fs::remove_all(path); }

    fs::path path;
    zvl::resource_manager resources;
    zvl::resource_context context;
};

template <class T>
T& unused()
{
    alignas(16) static unsigned char storage[64] = {};
    return *reinterpret_cast<T*>(storage);
}

void create_materials_zvl(benchmark::State& state)
{
    effect_folder effect;
    surface delegate;
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<zvl::fxr_render_engine>(zvl::extent{720, 1280}, zvl::extent{720, 1280},
                                                                zvl::interfaces::render_backend_type::opengl,
                                                                &effect.context, true);
        auto manager = std::make_unique<zvl::asset_manager>(delegate, unused<zvl::video_player>(),
                                                            unused<zvl::audio_manager>(), effect.context);
        manager->set_render_engine(engine.get());
        state.ResumeTiming();
        for (int i = 0; i < k_materials; ++i)
            benchmark::DoNotOptimize(manager->create_material("m" + std::to_string(i), "shared"));
        state.PauseTiming();
        manager.reset();
        engine.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * k_materials);
}
BENCHMARK(create_materials_zvl)->Unit(benchmark::kMillisecond);

void read_shader_text_reference(benchmark::State& state)
{
    effect_folder effect;
    const std::string folder = effect.path.string();
    for (auto _ : state)
        for (int i = 0; i < k_materials; ++i) {
            benchmark::DoNotOptimize(effect.resources.read_effect_resource_text(folder, "shared.vert"));
            benchmark::DoNotOptimize(effect.resources.read_effect_resource_text(folder, "shared.frag"));
        }
    state.SetItemsProcessed(state.iterations() * k_materials);
}
BENCHMARK(read_shader_text_reference)->Unit(benchmark::kMillisecond);

} // namespace
