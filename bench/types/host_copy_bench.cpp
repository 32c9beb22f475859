// Camera frames copied out of host memory into images of their own, against
// memcpy of the same bytes into a buffer that already exists.

// The orientation benchmark installs the counting allocator.
#define BENCH_SUPPORT_COUNTER_ONLY
#include "../counting_allocator.hpp"

#include <zvl/interfaces/frame_data.hpp>
#include <zvl/types/image_factories.hpp>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t width = 1280;
constexpr std::uint32_t height = 720;
// Host rows padded past the pixels, as camera buffers often are, so the
// factory has to copy instead of wrapping.
constexpr std::uint32_t rgba_stride = width * 4 + 64;

void report_frame_sized_allocations(benchmark::State& state, std::uint64_t before)
{
    state.counters["frame_sized_allocations"] = benchmark::Counter(
        double(bench_support::frame_sized_allocation_count() - before), benchmark::Counter::kAvgIterations);
}

std::vector<std::uint8_t> filled(std::size_t bytes)
{
    std::vector<std::uint8_t> v(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        v[i] = static_cast<std::uint8_t>(i * 13);
    return v;
}

zvl::full_image_t rgba_copy(const std::vector<std::uint8_t>& host)
{
    return zvl::make_full_image_from_nonplanar_bpc8_no_copy(
        zvl::image_format(width, height), zvl::interfaces::pixel_format::rgba, host.data(), rgba_stride, [] {});
}

// One untimed copy first puts a buffer in the frame pool, so the timing
// is of a steady stream writing into memory already mapped, as the
// reference writes into its zero-filled buffer.
void copy_rgba_from_host(benchmark::State& state)
{
    const auto host = filled(std::size_t(rgba_stride) * height);
    rgba_copy(host);
    const std::uint64_t before = bench_support::frame_sized_allocation_count();
    for (auto _ : state) {
        zvl::full_image_t img = rgba_copy(host);
        benchmark::DoNotOptimize(img.get_base_ptr());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(width) * height * 4);
    report_frame_sized_allocations(state, before);
}
BENCHMARK(copy_rgba_from_host)->Unit(benchmark::kMicrosecond);

void memcpy_rgba(benchmark::State& state)
{
    const auto host = filled(std::size_t(width) * height * 4);
    std::vector<std::uint8_t> out(host.size());
    for (auto _ : state) {
        std::memcpy(out.data(), host.data(), host.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(host.size()));
}
BENCHMARK(memcpy_rgba)->Unit(benchmark::kMicrosecond);

void copy_nv12_from_host(benchmark::State& state)
{
    const auto y = filled(std::size_t(width) * height);
    const auto uv = filled(std::size_t(width) * height / 2);
    const zvl::image_format format(width, height);
    const zvl::yuv_format_t yuv{zvl::color_range::video, zvl::color_std::bt601, zvl::yuv_layout::nv12};
    // As for RGBA: the pool holds the planes before the timing.
    const auto copy = [&] {
        return zvl::make_full_image_from_biplanar_yuv(format, y.data(), int(width), uv.data(), int(width), yuv);
    };
    copy();
    const std::uint64_t before = bench_support::frame_sized_allocation_count();
    for (auto _ : state) {
        zvl::full_image_t img = copy();
        benchmark::DoNotOptimize(img.get_base_ptr());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(y.size() + uv.size()));
    report_frame_sized_allocations(state, before);
}
BENCHMARK(copy_nv12_from_host)->Unit(benchmark::kMicrosecond);

void memcpy_nv12(benchmark::State& state)
{
    const auto y = filled(std::size_t(width) * height);
    const auto uv = filled(std::size_t(width) * height / 2);
    std::vector<std::uint8_t> out_y(y.size()), out_uv(uv.size());
    for (auto _ : state) {
        std::memcpy(out_y.data(), y.data(), y.size());
        std::memcpy(out_uv.data(), uv.data(), uv.size());
        benchmark::DoNotOptimize(out_y.data());
        benchmark::DoNotOptimize(out_uv.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(y.size() + uv.size()));
}
BENCHMARK(memcpy_nv12)->Unit(benchmark::kMicrosecond);

// A packed NV12 camera buffer wrapped without a copy: the cost of the two
// shared planes and the plane table, against making an empty frame data,
// which every host frame costs anyway.
void wrap_nv12_from_host(benchmark::State& state)
{
    const auto y = filled(std::size_t(width) * height);
    const auto uv = filled(std::size_t(width) * height / 2);
    const zvl::image_format format(width, height);
    const zvl::yuv_format_t yuv{zvl::color_range::video, zvl::color_std::bt601, zvl::yuv_layout::nv12};
    std::uint64_t released = 0;
    for (auto _ : state) {
        zvl::full_image_t img = zvl::make_full_image_from_biplanar_yuv_no_copy(
            format, y.data(), std::int32_t(width), [&] { ++released; }, uv.data(), std::int32_t(width),
            [&] { ++released; }, yuv);
        benchmark::DoNotOptimize(img.get_base_ptr());
    }
    if (released != 2 * std::uint64_t(state.iterations()))
        state.SkipWithError("a release callback did not run once per plane");
}
BENCHMARK(wrap_nv12_from_host);

void create_empty_frame_data(benchmark::State& state)
{
    for (auto _ : state) {
        auto frame = zvl::interfaces::frame_data::create();
        benchmark::DoNotOptimize(frame.get());
    }
}
BENCHMARK(create_empty_frame_data);

} // namespace
