// Reading a generated configuration of N face slots, N hands sharing one
// built-in mesh, N entities whose face trackers declare their own face and
// N hand-tracked entities (no GPU build), into a new scene, against parsing
// the same text with the JSON library alone; then the same with N morphs
// and N face trackers that declare nested beauty morphs.

#include "bench_config_read.hpp"

#include <string>

namespace {

std::string configuration(int count)
{
    std::string faces;
    std::string hands;
    std::string entities;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const char* comma = i == 0 ? "" : ", ";
        faces += comma + ("\"f" + n) + R"(": {"index": )" + std::to_string(i % 4) + "}";
        hands += comma + ("\"h" + n) + R"(": {"mesh": "hand"})";
        entities += comma + ("\"t" + n) + R"(": {"components": {"face_tracker": {"face": {"index": )" +
                    std::to_string(i % 4) + R"(}}}}, "r)" + n + R"(": {"components": {"hand_tracker": {"hand": "h)" +
                    n + R"(", "tracking_type": "ring"}}})";
    }
    return R"({"scene": "bench", "assets": {"meshes": {"hand": "$builtin$meshes/quad"}, "faces": {)" + faces +
           R"(}, "hands": {)" + hands + R"(}}, "entities": {)" + entities + "}}";
}

// Face slots, hands and morphs of every kind, and entities whose face
// trackers bind a slot and declare a weighted beauty morph.
std::string configuration_with_morphs(int count)
{
    static constexpr const char* k_kinds[] = {"beauty", "mesh", "lips"};
    std::string faces;
    std::string hands;
    std::string morphs;
    std::string entities;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const char* comma = i == 0 ? "" : ", ";
        const std::string kind = k_kinds[i % 3];
        faces += comma + ("\"f" + n) + R"(": {"index": )" + std::to_string(i % 4) + "}";
        hands += comma + ("\"h" + n) + R"(": {"mesh": "hand"})";
        morphs +=
            comma + ("\"m" + n) + R"(": {"type": ")" + kind + "\"" + (kind == "mesh" ? R"(, "mesh": "hand"})" : "}");
        entities += comma + ("\"t" + n) + R"(": {"components": {"face_tracker": {"face": "f)" + n +
                    R"(", "face_morphing": {"beauty": {}, "eyes_weight": 0.1, "nose_weight": 0.2,
                                             "face_weight": 0.3}}}})";
    }
    return R"({"scene": "bench", "assets": {"meshes": {"hand": "$builtin$meshes/quad"}, "faces": {)" + faces +
           R"(}, "hands": {)" + hands + R"(}, "morphs": {)" + morphs + R"(}}, "entities": {)" + entities + "}}";
}

void deserialize_tracked_assets_zvl(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    zvl::bench::time_config_reads(state, "zvl_tracked_assets_bench_", configuration(count), count);
}
BENCHMARK(deserialize_tracked_assets_zvl)->Arg(50)->Unit(benchmark::kMillisecond);

void parse_tracked_assets_json_reference(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    zvl::bench::time_json_parses(state, configuration(count), count);
}
BENCHMARK(parse_tracked_assets_json_reference)->Arg(50)->Unit(benchmark::kMillisecond);

void deserialize_tracked_morphs_zvl(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    // The morphs' rest-position pass reads its shaders once, then from the
    // resource cache.
    zvl::bench::time_config_reads(state, "zvl_tracked_morphs_bench_", configuration_with_morphs(count), count,
                                  ZVL_RESOURCES_DIR);
}
BENCHMARK(deserialize_tracked_morphs_zvl)->Arg(50)->Unit(benchmark::kMillisecond);

void parse_tracked_morphs_json_reference(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    zvl::bench::time_json_parses(state, configuration_with_morphs(count), count);
}
BENCHMARK(parse_tracked_morphs_json_reference)->Arg(50)->Unit(benchmark::kMillisecond);

} // namespace
