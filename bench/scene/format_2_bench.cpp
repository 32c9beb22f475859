// Format-2 effects: converting a configuration of N prefab instances (each
// with render targets, a hierarchy, a render list and a parameter, with or
// without one dependency they all share) against reading, parsing and
// merge-patching the same prefab texts in one loop; and comparing an update
// of 10 instances against one parse of its text.

#include "bench_effect_folder.hpp"

#include <zvl/scene/internal/scene_json_deserializer_2/scene_json_deserializer_2.hpp>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

class converting_reader : public zvl::scene_json_deserializer_2 {
public:
    converting_reader() : scene_json_deserializer_2({720, 1280}) {}
    json convert(const std::string& effect_url, const json& config)
    {
        m_effect_url = effect_url;
        return convert_to_v1(config);
    }
};

void write(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The prefab folders, and the names of the texts a conversion reads, in
// the order it reads them.
struct prefab_effect {
    prefab_effect(int count, bool shared) : folder("zvl_format_2_bench_", std::string())
    {
        write(folder.path / "zvl_prefabs/base/config.json", R"({"apply_order": 0, "render_list": {"main": []}})");
        write(folder.path / "zvl_prefabs/dep/config.json",
              R"({"apply_order": 0, "render_targets": {"dep_rt": ["dep_a"]}, "@k": 1})");
        config = {{"version", "2.0"}, {"scene", "bench"}};
        reads.push_back("base");
        for (int i = 0; i < count; ++i) {
            const std::string n = "p" + std::to_string(i);
            const std::string depends = shared ? R"("depends": ["dep"], )" : "";
            write(folder.path / "zvl_prefabs" / n / "config.json",
                  R"({"apply_order": )" + std::to_string(i % 3) + ", " + depends +
                      R"("script": "s.js", "@color": [1, 0, 0], "render_targets": {"rt": ["a)" + n +
                      R"("]}, "hierarchy": {"root": [")" + n + R"("]}, "render_list": {"main": [{"layer": ")" + n +
                      R"(", "render_target": "rt"}]}, "entities": {")" + n + R"(": {"layers": [")" + n + R"("]}}})");
            config[n] = {{"@color", {0, 1, 0}}, {"smooth", 0.5}};
        }
        // Keys are converted in ascending order; a dependency is read again
        // for every instance.
        for (const auto& item : config.items()) {
            if (item.value().is_string())
                continue;
            if (shared)
                reads.push_back("dep");
            reads.push_back(item.key());
        }
    }
    std::string url() const { return "file://" + folder.path.string() + "/"; }

    zvl::bench::effect_folder folder;
    json config;
    std::vector<std::string> reads;
};

void convert_to_v1_zvl(benchmark::State& state)
{
    prefab_effect effect(static_cast<int>(state.range(0)), state.range(1) != 0);
    converting_reader reader;
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.convert(effect.url(), effect.config));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(convert_to_v1_zvl)->ArgsProduct({{10, 50}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The reference: the same reads through the cached confined lookup, each
// text parsed and merge-patched into one document.
void read_parse_patch_reference(benchmark::State& state)
{
    prefab_effect effect(static_cast<int>(state.range(0)), state.range(1) != 0);
    const std::string url = effect.url();
    for (auto _ : state) {
        json document;
        for (const std::string& name : effect.reads) {
            const std::string text =
                effect.folder.resources.read_effect_resource_text(url, "zvl_prefabs/" + name + "/config.json");
            document.merge_patch(json::parse(text, nullptr, true, true));
        }
        benchmark::DoNotOptimize(document);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(read_parse_patch_reference)->ArgsProduct({{10, 50}, {0, 1}})->Unit(benchmark::kMicrosecond);

// An update of the 10-instance configuration that changes plain settings.
struct compared_effect {
    compared_effect() : effect(10, false)
    {
        json changed = effect.config;
        for (auto& item : changed.items())
            if (item.value().is_object())
                item.value()["smooth"] = 0.8;
        update = changed.dump();
    }
    prefab_effect effect;
    std::string update;
};

void compare_config_zvl(benchmark::State& state)
{
    compared_effect compared;
    converting_reader reader;
    // compare_config reads the configuration deserialize stored before its
    // conversion; without a scene the format-1 read that follows fails.
    try {
        std::optional<zvl::script_description> script;
        zvl::scene_json_deserializer::activation_queue queue;
        reader.deserialize(compared.effect.url(), compared.effect.config, nullptr, queue, script);
    } catch (const std::exception&) {
    }
    if (!reader.compare_config(compared.update))
        state.SkipWithError("the update should apply in place");
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.compare_config(compared.update));
}
BENCHMARK(compare_config_zvl)->Unit(benchmark::kMicrosecond);

void parse_update_reference(benchmark::State& state)
{
    compared_effect compared;
    for (auto _ : state)
        benchmark::DoNotOptimize(json::parse(compared.update, nullptr, true, true));
}
BENCHMARK(parse_update_reference)->Unit(benchmark::kMicrosecond);

} // namespace
