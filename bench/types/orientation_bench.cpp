// Upright resampling of a 1280 x 720 camera image turned by 90 degrees,
// against libyuv's rotation of the same data, with the frame-sized heap
// allocations per turn (0 once the frame buffers are reused).

// Installs the counting allocator for the whole program.
#include "../counting_allocator.hpp"

#include <zvl/types/full_image.hpp>

#include <benchmark/benchmark.h>
#include <libyuv/rotate.h>
#include <libyuv/rotate_argb.h>

#include <vector>

namespace {

constexpr std::uint32_t width = 1280;
constexpr std::uint32_t height = 720;

// The caller reads the count before its loop; the growth since then is divided by the iterations.
// A single allocation over 100 iterations therefore shows as 0.01.
void report_frame_sized_allocations(benchmark::State& state, std::uint64_t before)
{
    state.counters["frame_sized_allocations"] = benchmark::Counter(
        double(bench_support::frame_sized_allocation_count() - before), benchmark::Counter::kAvgIterations);
}

// Fills the plane with a repeating pattern: the cast keeps the low 8 bits, so byte 37 holds 259 -
// 256 = 3. Writing each byte also means the memory is in use before the timing.
zvl::color_plane filled(std::size_t bytes)
{
    zvl::color_plane p = zvl::make_color_plane(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        p.get()[i] = static_cast<std::uint8_t>(i * 7);
    return p;
}

void normalize_rgba(benchmark::State& state)
{
    zvl::color_plane pixels = filled(std::size_t(width) * height * 4);
    // The 90 degree orientation is what gives normalize_orientation() a turn to make.
    zvl::image_format format(width, height, zvl::camera_orientation::deg_90);
    // Taken after the source pixels are made, so their own allocation is not counted.
    const std::uint64_t before = bench_support::frame_sized_allocation_count();
    for (auto _ : state) {
        // The image takes its plane by move, so a copy of the handle is handed over and the
        // original stays usable for the next iteration.
        zvl::color_plane shared = pixels;
        // Normalising changes the image itself, so each iteration needs a new one that is still
        // turned; building it is part of the time.
        zvl::full_image_t img(zvl::bpc8_image_t(std::move(shared), zvl::interfaces::pixel_format::rgba, format));
        img.normalize_orientation();
        benchmark::DoNotOptimize(img.get_base_ptr());
    }
    report_frame_sized_allocations(state, before);
}
BENCHMARK(normalize_rgba)->Unit(benchmark::kMillisecond);

void libyuv_rotate_argb(benchmark::State& state)
{
    zvl::color_plane pixels = filled(std::size_t(width) * height * 4);
    std::vector<std::uint8_t> out(std::size_t(width) * height * 4);
    for (auto _ : state) {
        // The strides differ because the sides swap: 1280 * 4 = 5,120 bytes per source row, but
        // 720 * 4 = 2,880 per row of the turned image. Whole 4-byte pixels are moved, so the
        // channel order does not matter.
        libyuv::ARGBRotate(pixels.get(), int(width) * 4, out.data(), int(height) * 4, int(width), int(height),
                           libyuv::kRotate90);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(libyuv_rotate_argb)->Unit(benchmark::kMillisecond);

void normalize_nv12(benchmark::State& state)
{
    zvl::color_plane y = filled(std::size_t(width) * height);
    // NV12 keeps one U and V pair per 2 x 2 pixels, so this plane is half the size of the luma:
    // 460,800 bytes against 921,600.
    zvl::color_plane uv = filled(std::size_t(width) * height / 2);
    zvl::image_format format(width, height, zvl::camera_orientation::deg_90);
    zvl::yuv_format_t yuv{zvl::color_range::video, zvl::color_std::bt601, zvl::yuv_layout::nv12};
    const std::uint64_t before = bench_support::frame_sized_allocation_count();
    for (auto _ : state) {
        zvl::color_plane y_shared = y, uv_shared = uv;
        // NV12 has two planes, so the third one is left null.
        zvl::full_image_t img(zvl::yuv_image_t(std::move(y_shared), std::move(uv_shared), nullptr, format, yuv));
        img.normalize_orientation();
        benchmark::DoNotOptimize(img.get_base_ptr());
    }
    report_frame_sized_allocations(state, before);
}
BENCHMARK(normalize_nv12)->Unit(benchmark::kMillisecond);

void libyuv_rotate_nv12(benchmark::State& state)
{
    zvl::color_plane y = filled(std::size_t(width) * height);
    zvl::color_plane uv = filled(std::size_t(width) * height / 2);
    std::vector<std::uint8_t> out_y(std::size_t(width) * height);
    // U and V are separate here, with a quarter of the luma size each, 230,400 bytes.
    std::vector<std::uint8_t> out_u(std::size_t(width) * height / 4), out_v(out_u.size());
    for (auto _ : state) {
        // The reference also splits the interleaved chroma, since its output is I420. The turned
        // luma rows are 720 bytes long and the chroma rows 360, which sets the three target
        // strides.
        libyuv::NV12ToI420Rotate(y.get(), int(width), uv.get(), int(width), out_y.data(), int(height), out_u.data(),
                                 int(height) / 2, out_v.data(), int(height) / 2, int(width), int(height),
                                 libyuv::kRotate90);
        benchmark::DoNotOptimize(out_y.data());
    }
}
BENCHMARK(libyuv_rotate_nv12)->Unit(benchmark::kMillisecond);

} // namespace
