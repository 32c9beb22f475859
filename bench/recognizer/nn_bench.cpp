// The network features' own costs, each beside a reference in the same run:
// the runner's binding and copies against a memcpy of the same bytes, the
// resampling of a 1280 x 720 camera frame into each network input against
// OpenCV's resize to the same size, and the frame-skip filter's change test
// against a bare absolute difference. The stand-in networks' inference
// times mean nothing; compare only the pairs.

#include "camera_frames.hpp"

#include <zvl/recognizer/internal/nn/coreml_runner.hpp>
#include <zvl/recognizer/internal/nn/frame_skip_filter.hpp>
#include <zvl/recognizer/internal/nn/helpers/image_conversions.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/planar_image.hpp>
#include <zvl/types/rect_fitting.hpp>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <vector>

namespace {

using nn_bench::camera_frame;
using nn_bench::camera_height;
using nn_bench::camera_width;

// The network inputs: background 256 x 144, hair portrait 288 x 384 and
// landscape 416 x 240.
const int input_sizes[][2] = {{256, 144}, {288, 384}, {416, 240}};

void resample_to_rgb_input(benchmark::State& state)
{
    const auto image = camera_frame(state.range(0) != 0);
    const int w = input_sizes[state.range(1)][0], h = input_sizes[state.range(1)][1];
    const auto t = zvl::make_fitted_image_transformation(image, w, h, 0, zvl::fit_mode::fit_inside).transform;
    std::vector<std::uint8_t> scratch(std::size_t(w) * h * 7);
    std::vector<float> tensor(std::size_t(w) * h * 3);
    for (auto _ : state) {
        const cv::Mat rgb = zvl::nn::transform_fullimg_rgb_into_buf(image, scratch.data(), w, h, t, 0, 2);
        zvl::nn::split_to_planar(rgb, tensor.data(), w, h, 2.0 / 255.0, -1.0);
        benchmark::DoNotOptimize(tensor.data());
    }
}

void resample_to_yuv_input(benchmark::State& state)
{
    zvl::frame_data frame;
    frame.add_full_img(camera_frame(state.range(0) != 0));
    const auto& image = frame.get_event<zvl::full_image_t>();
    const auto t = zvl::make_fitted_image_transformation(image, 256, 144, 270, zvl::fit_mode::fit_inside).transform;
    std::vector<std::uint8_t> scratch(256 * 144 * 7);
    std::vector<float> tensor(256 * 144 * 3);
    for (auto _ : state) {
        zvl::nn::fill_yuv_planar_input(frame, tensor.data(), scratch.data(), 256, 144, 1.0 / 255.0, 0.0, t, 2);
        benchmark::DoNotOptimize(tensor.data());
    }
}

// Reference: OpenCV's resize of the same frame to the same size.
void reference_resize(benchmark::State& state)
{
    const auto image = camera_frame(state.range(0) != 0);
    const int w = input_sizes[state.range(1)][0], h = input_sizes[state.range(1)][1];
    const auto& p = image.planes[0];
    const cv::Mat src(p.height, p.width, CV_8UC(p.bytes_per_pixel), p.base_ptr, std::size_t(p.bytes_per_row));
    cv::Mat dst(h, w, src.type());
    for (auto _ : state) {
        cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(dst.data);
    }
}

BENCHMARK(resample_to_rgb_input)->ArgsProduct({{0, 1}, {0, 1, 2}})->ArgNames({"nv12", "input"});
BENCHMARK(reference_resize)->ArgsProduct({{0, 1}, {0, 1, 2}})->ArgNames({"nv12", "input"});
BENCHMARK(resample_to_yuv_input)->Arg(0)->Arg(1)->ArgName("nv12");

// The filter on a still 256 x 144 frame: the per-frame change test.
void skip_filter_still_frame(benchmark::State& state)
{
    zvl::nn::frame_skip_filter filter;
    cv::Mat grey(144, 256, CV_8UC1);
    cv::randu(grey, 0, 255);
    cv::Mat mask(144, 256, CV_32FC1);
    cv::randu(mask, 0.f, 1.f);
    filter.process(grey, [&] { return mask; });
    filter.max_skipped = std::numeric_limits<std::int32_t>::max();
    for (auto _ : state)
        benchmark::DoNotOptimize(filter.should_run(grey));
}

void reference_absdiff(benchmark::State& state)
{
    cv::Mat a(144, 256, CV_8UC1), b(144, 256, CV_8UC1), d;
    cv::randu(a, 0, 255);
    cv::randu(b, 0, 255);
    for (auto _ : state) {
        cv::absdiff(a, b, d);
        benchmark::DoNotOptimize(d.data);
    }
}

BENCHMARK(skip_filter_still_frame);
BENCHMARK(reference_absdiff);

// One background run (binding, inference of the constant stand-in, copies)
// and the memcpy of its input and output bytes.
void runner_background_run(benchmark::State& state)
{
    auto runner = zvl::nn::make_coreml_runner(
        std::string(ZVL_BENCH_MODELS_DIR) + "/bg_constant_0.5/cml/coreMLBGLandscapeLow.mlmodelc", "bench");
    if (!runner->has_model()) {
        state.SkipWithError("generated networks missing: build the recognizer tests first");
        return;
    }
    std::vector<float> input(256 * 144 * 4), output(256 * 144);
    for (auto _ : state) {
        runner->add_tensor(false, input.data(), 0, 256, 144, 4, 0);
        runner->add_tensor(true, output.data(), 0, 256 * 144, 1, 1, 0);
        runner->run();
        benchmark::DoNotOptimize(output.data());
    }
}

void reference_memcpy(benchmark::State& state)
{
    std::vector<float> input(256 * 144 * 4), copy(256 * 144 * 4), output(256 * 144), out_copy(256 * 144);
    for (auto _ : state) {
        std::memcpy(copy.data(), input.data(), input.size() * sizeof(float));
        std::memcpy(out_copy.data(), output.data(), output.size() * sizeof(float));
        benchmark::DoNotOptimize(out_copy.data());
    }
}

BENCHMARK(runner_background_run);
BENCHMARK(reference_memcpy);

} // namespace
