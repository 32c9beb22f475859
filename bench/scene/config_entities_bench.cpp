// Reading a generated configuration of N entities, each drawing a built-in
// quad of its own with one shared material and placed by a transformation,
// linked under the root (one cached shader pair, no GPU build), into a new
// scene, against parsing the same text with the JSON library alone.

#include <zvl/js_engine/scripting/script_engine.hpp>
#include <zvl/scene/internal/asset_manager/asset_manager.hpp>
#include <zvl/scene/internal/scene/scene.hpp>
#include <zvl/scene/internal/scene_json_deserializer_2/scene_json_deserializer_2.hpp>
#include <zvl/types/event_manager.hpp>

#include "bench_effect_folder.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

struct surface final : zvl::asset_manager_delegate {
    std::pair<std::uint32_t, std::uint32_t> get_surface_size() override { return {720, 1280}; }
};

std::string configuration(int count)
{
    std::string entities;
    std::string children;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const char* comma = i == 0 ? "" : ", ";
        entities += comma + ("\"e" + n) + R"(": {"layer": "main", "components": {
            "mesh_instance": {"mesh": "$builtin$meshes/quad", "materials": ["shared"]},
            "transformation_3d": {"rotation": [0, 0.5, 0], "scale": [1, 1, 1], "translation": [)" +
                    n + R"(, 0, -10]}}})";
        children += comma + ("\"e" + n) + "\"";
    }
    return R"({"scene": "bench", "assets": {"materials": {"shared": {"path": "shared",
               "state": {"blend": "alpha", "zwrite": true, "ztest": true, "colorwrite": true, "backfaces": false}}}},
               "layers": {"main": {}}, "entities": {)" +
           entities + R"(}, "hierarchy": {"root": [)" + children + "]}}";
}

void deserialize_entities_zvl(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::string text = configuration(count);
    zvl::bench::effect_folder effect("zvl_entities_bench_", std::string());
    surface delegate;
    zvl::event_manager events;
    for (auto _ : state) {
        state.PauseTiming();
        auto manager = std::make_shared<zvl::asset_manager>(delegate, zvl::bench::unused<zvl::video_player>(),
                                                            zvl::bench::unused<zvl::audio_manager>(), effect.context);
        auto scene = std::make_shared<zvl::scene>("bench", events, manager, effect.context, zvl::extent{720, 1280},
                                                  zvl::extent{720, 1280},
                                                  zvl::interfaces::render_backend_type::opengl, true);
        zvl::scene_json_deserializer_2 reader({720, 1280});
        zvl::scene_json_deserializer::activation_queue queue;
        std::unique_ptr<zvl::scripting::script_engine> script_engine;
        state.ResumeTiming();
        reader.deserialize("file://" + effect.path.string() + "/",
                           nlohmann::json::parse(text, nullptr, true, true), scene, queue, script_engine);
        state.PauseTiming();
        scene.reset();
        manager.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(deserialize_entities_zvl)->Arg(100)->Unit(benchmark::kMillisecond);

void parse_entities_json_reference(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::string text = configuration(count);
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::json::parse(text, nullptr, true, true));
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(parse_entities_json_reference)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace
