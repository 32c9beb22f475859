// Reading generated configurations of N attachments, N camera images and N
// materials (one cached shader pair, no GPU build) into a new scene,
// against parsing the same text with the JSON library alone.

#include "bench_config_read.hpp"

#include <string>

namespace {

std::string configuration(int count)
{
    std::string attachments;
    std::string images;
    std::string materials;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const char* comma = i == 0 ? "" : ", ";
        attachments += comma + ("\"a" + n) + R"(": {"type": "color", "size": {"width": 64, "height": 64}})";
        images += comma + ("\"i" + n) + R"(": {"type": "camera", "format": "y"})";
        materials += comma + ("\"m" + n) + R"(": {"path": "shared", "samplers": [{"name": "s", "image": "a)" + n +
                     R"("}], "parameters": {"p": {"type": "vec4", "value": [1, 2, 3, 4]}},
                     "state": {"blend": "alpha", "zwrite": false, "ztest": false, "colorwrite": true,
                               "backfaces": false}})";
    }
    return R"({"scene": "bench", "assets": {"attachments": {)" + attachments + R"(}, "images": {)" + images +
           R"(}, "materials": {)" + materials + "}}}";
}

void deserialize_zvl(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    zvl::bench::time_config_reads(state, "zvl_config_bench_", configuration(count), count * 3);
}
BENCHMARK(deserialize_zvl)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void parse_json_reference(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    zvl::bench::time_json_parses(state, configuration(count), count * 3);
}
BENCHMARK(parse_json_reference)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
