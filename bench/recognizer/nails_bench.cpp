// The nails feature per 1280 x 720 camera frame, NV12 and RGBA, with ten
// red nails on a dark background: on frames the skip filter lets through
// (the repainting with the last mask) and on frames that run the stand-in
// network. The reference is the least any frame needs: the whole frame
// converted to RGB and one copy of it.

#include "camera_frames.hpp"

#include <zvl/recognizer/internal/features/nails/nails.hpp>
#include <zvl/recognizer/internal/nn/helpers/image_conversions.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/planar_image.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <memory>

namespace {

using nails = zvl::features::nails<zvl::nn::coreml_runner>;

constexpr std::uint32_t width = 1280, height = 720;

// Ten 40 x 60 nails in two rows.
template <class Paint>
void for_each_nail_pixel(Paint paint)
{
    for (std::uint32_t k = 0; k < 10; ++k)
        for (std::uint32_t y = 200 + 250 * (k / 5); y < 260 + 250 * (k / 5); ++y)
            for (std::uint32_t x = 150 + 200 * (k % 5); x < 190 + 200 * (k % 5); ++x)
                paint(x, y);
}

zvl::full_image_t nails_frame(bool nv12)
{
    if (nv12) {
        auto y = zvl::make_color_plane(width * height);
        auto uv = zvl::make_color_plane(width * height / 2);
        std::fill_n(y.get(), width * height, std::uint8_t{16});
        std::fill_n(uv.get(), width * height / 2, std::uint8_t{128});
        for_each_nail_pixel([&](std::uint32_t x, std::uint32_t yy) {
            y.get()[yy * width + x] = 81;
            uv.get()[(yy / 2) * width + (x & ~1u)] = 90;
            uv.get()[(yy / 2) * width + (x & ~1u) + 1] = 240;
        });
        return zvl::full_image_t(
            zvl::yuv_image_t(std::move(y), std::move(uv), {}, zvl::image_format(width, height), {}));
    }
    auto p = zvl::make_color_plane(width * height * 4);
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
        p.get()[4 * i] = p.get()[4 * i + 1] = p.get()[4 * i + 2] = 0;
        p.get()[4 * i + 3] = 255;
    }
    for_each_nail_pixel([&](std::uint32_t x, std::uint32_t y) {
        std::uint8_t* px = p.get() + 4 * (std::size_t(y) * width + x);
        px[0] = 250;
        px[1] = 60;
        px[2] = 60;
    });
    return zvl::full_image_t(
        zvl::bpc8_image_t(std::move(p), zvl::interfaces::pixel_format::rgba, zvl::image_format(width, height)));
}

// The generated nails network that reads the red level as the probability.
struct nails_model {
    nails_model()
    {
        manager.add_url_scheme_handler("file");
        manager.add_resource_path(std::string("file://") + ZVL_BENCH_MODELS_DIR + "/nails_red");
    }
    zvl::resource_manager manager;
};

// range(0): NV12; range(1): run the network on every frame.
void nails_per_frame(benchmark::State& state)
{
    nails_model model;
    nails feature;
    const zvl::full_image_t image = nails_frame(state.range(0) != 0);
    const zvl::feature_parameter_map params{
        {zvl::interfaces::feature_id::nails, {{0.9f, 0.1f, 0.5f, 1.f}, {40.f, 0.f, 0.f, 0.f}}}};
    const bool network = state.range(1) != 0;
    for (auto _ : state) {
        auto frame = std::make_shared<zvl::frame_data>();
        frame->add_full_img(image);
        frame->set_feature_parameters(params);
        if (network) {
            state.PauseTiming();
            feature.clean();
            state.ResumeTiming();
        }
        feature.process(frame);
        benchmark::DoNotOptimize(frame.get());
    }
}

void reference_frame_to_rgb_and_copy(benchmark::State& state)
{
    const zvl::full_image_t image = nails_frame(state.range(0) != 0);
    for (auto _ : state) {
        cv::Mat rgb = zvl::nn::full_image_to_mat(image);
        cv::Mat copy = rgb.clone();
        benchmark::DoNotOptimize(copy.data);
    }
}

} // namespace

BENCHMARK(nails_per_frame)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"nv12", "network"})->Unit(benchmark::kMillisecond);
BENCHMARK(reference_frame_to_rgb_and_copy)->Arg(0)->Arg(1)->ArgName("nv12")->Unit(benchmark::kMillisecond);
