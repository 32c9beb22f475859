#pragma once

// The reference of the glTF benchmarks: the reader's own parse of a GLB in
// memory, nothing after it.

#include <benchmark/benchmark.h>
#include <tiny_gltf.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zvl::bench {

inline void time_reader_parse(benchmark::State& state, const std::vector<std::uint8_t>& file)
{
    for (auto _ : state) {
        tinygltf::Model model;
        tinygltf::TinyGLTF reader;
        std::string err, warn;
        const bool ok =
            reader.LoadBinaryFromMemory(&model, &err, &warn, file.data(), static_cast<unsigned int>(file.size()));
        benchmark::DoNotOptimize(ok);
    }
}

} // namespace zvl::bench
