// The effect info question on a 100-entity effect folder against its floor:
// one read of each configuration file and one search of each pattern in
// each, with the patterns built beforehand.

#include <zvl/effect_player/internal/effect/effect_info_provider.hpp>
#include <zvl/test_support/temp_folder.hpp>
#include <zvl/utils/resource_manager.hpp>
#include <zvl/utils/url.hpp>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

using namespace zvl;

constexpr int k_entities = 100;

// An effect of 100 entities, each with a mesh, a material and a transform,
// and a script that updates each of them and handles touches at its end:
// no sound or video, so every pattern but the last reads both texts whole.
struct effect_folder {
    test::temp_folder folder;
    resource_manager resources;

    effect_folder()
    {
        resources.add_url_scheme_handler("file");
        resources.add_resource_path("file:///");
        resources.set_use_cache(false);
        std::filesystem::create_directories(path());

        std::string json = R"({"scene": "bench", "version": 1, "recognizer": ["face"], "entities": {)";
        std::string js;
        for (int i = 0; i < k_entities; ++i) {
            const std::string name = "entity_" + std::to_string(i);
            json += (i ? ", " : "") + std::string("\"") + name + R"(": {"components": {"mesh": "meshes/)" + name +
                    R"(.glb", "material": "materials/)" + name + R"(.json"}, "transform": {"position": [0, )" +
                    std::to_string(i) + R"(, 0], "scale": [1, 1, 1]}, "layers": ["retouch", "default"]})";
            js += "function update_" + name + "(time) {\n    var e = scene.getEntity(\"" + name +
                  "\");\n    e.transform.position = [Math.sin(time), " + std::to_string(i) + ", 0];\n}\n";
        }
        json += "}}";
        js += "function onTouchesBegan(touches) { update_entity_0(touches.length); }\n";
        std::ofstream(std::filesystem::path(path()) / "config.json", std::ios::binary) << json;
        std::ofstream(std::filesystem::path(path()) / "config.js", std::ios::binary) << js;
    }

    std::string path() const { return (folder.path() / "effect").string(); }
};

void effect_info_of_a_100_entity_effect(benchmark::State& state)
{
    effect_folder effect;
    const std::string path = effect.path();
    for (auto _ : state) {
        auto info = effect_info_provider::get_effect_info(path);
        benchmark::DoNotOptimize(info);
    }
}
BENCHMARK(effect_info_of_a_100_entity_effect)->Unit(benchmark::kMicrosecond);

void effect_info_reference_one_read_and_one_search_each(benchmark::State& state)
{
    effect_folder effect;
    const std::string path = effect.path();
    const std::regex patterns[] = {
        std::regex(R"(\w*\.ogg)"),
        std::regex(R"(\w*.mp4)"),
        std::regex(R"((onTouches\w*)|(on\w*Gesture\w*))"),
    };
    for (auto _ : state) {
        const std::string json = effect.resources.read_resource_text_or(join_path(path, "config.json"), "");
        const std::string js = effect.resources.read_resource_text_or(join_path(path, "config.js"), "");
        int found = 0;
        for (const std::regex& pattern : patterns)
            found += std::regex_search(json, pattern) + std::regex_search(js, pattern);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(effect_info_reference_one_read_and_one_search_each)->Unit(benchmark::kMicrosecond);

} // namespace
