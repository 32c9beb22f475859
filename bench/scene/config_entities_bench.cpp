// Reading a generated configuration of N entities, each drawing a built-in
// quad of its own with one shared material and placed by a transformation,
// linked under the root (one cached shader pair, no GPU build), into a new
// scene, against parsing the same text with the JSON library alone.

#include "bench_config_read.hpp"

#include <string>

namespace {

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
    zvl::bench::time_config_reads(state, "zvl_entities_bench_", configuration(count), count);
}
BENCHMARK(deserialize_entities_zvl)->Arg(100)->Unit(benchmark::kMillisecond);

void parse_entities_json_reference(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    zvl::bench::time_json_parses(state, configuration(count), count);
}
BENCHMARK(parse_entities_json_reference)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace
