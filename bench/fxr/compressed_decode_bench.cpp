// CPU decoding of compressed textures against Mesa's own decoding of the
// same 2048 x 2048 image (upload with glCompressedTexImage2D and read back
// with glGetTexImage), with a copy of the decoded size as the ceiling.
// Counters: MPixel/s.

#include "../bench_gl_context.hpp"
#include "compressed_blocks.hpp"

#include <zvl/fxr/ktx/texture_decoder.hpp>

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <random>

namespace {

using zvl::test::compressed_format;

// Puts the same seven formats through three timings. The benchmark argument is an index into one
// shared list, and the two decoders fetch their blocks from a cache filled before the timed loop
// starts, so both decode identical bytes. All three finish in the same pixel counter, which makes
// their rates directly comparable.
constexpr std::uint32_t k_size = 2048;

void current_context() { zvl::bench::gl_context().make_current(); }

const std::vector<compressed_format>& formats()
{
    // The order gives the benchmark argument its meaning: 3 selects astc[0]. The index is not
    // checked, so DenseRange(0, 6) below has to change together with these seven entries.
    static const std::vector<compressed_format> list = [] {
        const auto etc = zvl::test::etc_formats();
        const auto astc = zvl::test::astc_formats();
        return std::vector<compressed_format>{etc[4], etc[8], etc[0], astc[0], astc[4], astc[7], astc[13]};
    }();
    return list;
}

// The benchmark image of each format, made once.
const std::vector<std::uint8_t>& image(const compressed_format& format)
{
    // References into a map stay valid when later images are inserted, so callers may keep the one
    // they get.
    static std::map<GLenum, std::vector<std::uint8_t>> images;
    auto it = images.find(format.internal_format);
    if (it == images.end()) {
        current_context();
        // Seeding with the format's enum value repeats the same blocks on every run.
        std::mt19937_64 rng(format.internal_format);
        // Partial blocks at the edges count as whole: a block 12 pixels wide needs (2048 + 11) /
        // 12 = 171 columns.
        const std::size_t blocks = std::size_t{(k_size + format.block_width - 1) / format.block_width} *
                                   ((k_size + format.block_height - 1) / format.block_height);
        it = images
                 .emplace(format.internal_format, format.astc ? zvl::test::decodable_astc_blocks(format, blocks, rng)
                                                              : zvl::test::random_blocks(format, blocks, rng))
                 .first;
    }
    return it->second;
}

void count_pixels(benchmark::State& state, const compressed_format& format)
{
    state.SetLabel(format.name);
    // One iteration is 2048 * 2048 / 1e6 = 4.19 megapixels. The flag multiplies by the iterations
    // and divides by the time, so 10 iterations in 0.1 s report 419.
    state.counters["MPixel/s"] =
        benchmark::Counter(static_cast<double>(k_size) * k_size / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void decoder(benchmark::State& state)
{
    const compressed_format& format = formats()[static_cast<std::size_t>(state.range(0))];
    const std::vector<std::uint8_t>& data = image(format);
    const zvl::fxr::texture_decoder d = zvl::fxr::get_texture_decoder(format.internal_format);
    std::vector<std::uint8_t> out(std::size_t{k_size} * k_size * d.bytes_per_pixel);
    for (auto _ : state) {
        d.decode(k_size, k_size, d.block_bytes, d.bytes_per_pixel, data, out);
        benchmark::DoNotOptimize(out.data());
    }
    count_pixels(state, format);
}

void mesa(benchmark::State& state)
{
    const compressed_format& format = formats()[static_cast<std::size_t>(state.range(0))];
    const std::vector<std::uint8_t>& data = image(format);
    // image() makes the context current only when it generates blocks, so a cached image still
    // needs this call.
    current_context();
    for (auto _ : state)
        benchmark::DoNotOptimize(zvl::test::mesa_decode(format, k_size, k_size, data));
    count_pixels(state, format);
}

void copy_ceiling(benchmark::State& state)
{
    const compressed_format& format = formats()[static_cast<std::size_t>(state.range(0))];
    std::vector<std::uint8_t> in(std::size_t{k_size} * k_size * format.pixel_bytes, 1);
    std::vector<std::uint8_t> out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
    }
    count_pixels(state, format);
}

BENCHMARK(decoder)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(mesa)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(copy_ceiling)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

} // namespace
