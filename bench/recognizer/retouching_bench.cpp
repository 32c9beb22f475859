// The retouching pass and the crops of the retouching and landmark networks
// on a 1280 x 720 camera frame, NV12 and RGBA, each beside a reference in
// the same run: the crop, resampling and planar conversion against one
// cv::warpAffine of an RGB frame to the same size; the face reconstruction
// (one region of the given side, network included) with its time per hole
// pixel of the 512 x 512 square, against one warpAffine of the frame into
// the square. The stand-in paint network's time means nothing beside the
// write-back; compare the pass with the region sizes.

#include "camera_frames.hpp"

#include <zvl/recognizer/internal/features/face_crops/face_crop_common.hpp>
#include <zvl/recognizer/internal/features/retouching/face_reconstruction.hpp>
#include <zvl/recognizer/internal/nn/helpers/crop_transformations.hpp>
#include <zvl/recognizer/internal/nn/helpers/image_conversions.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using nn_bench::camera_frame;
using nn_bench::camera_height;
using nn_bench::camera_width;

// Network inputs: landmarks 112 x 112, eye bags 256 x 256, acne 1280 x 720.
const int crop_sizes[][2] = {{112, 112}, {256, 256}, {1280, 720}};

// A face of about 300 pixels in the middle of the frame.
std::vector<float> face_outline()
{
    std::vector<float> p;
    for (int k = 0; k < 68; ++k) {
        const float a = 2.f * std::numbers::pi_v<float> * float(k) / 68.f;
        p.push_back(640.f + 150.f * std::cos(a));
        p.push_back(360.f + 90.f * std::sin(a));
    }
    return p;
}

// range(0): NV12; range(1): the network (landmarks as RGB planes, the
// retouching networks as Y, U, V planes).
void retouch_crop_to_input(benchmark::State& state)
{
    zvl::frame_data frame;
    frame.add_full_img(camera_frame(state.range(0) != 0));
    const auto& image = frame.get_event<zvl::full_image_t>();
    const int which = int(state.range(1));
    const int w = crop_sizes[which][0], h = crop_sizes[which][1];
    const auto points = face_outline();
    std::vector<std::uint8_t> scratch(std::size_t(w) * std::size_t(h) * 7);
    std::vector<float> tensor(std::size_t(w) * std::size_t(h) * 4);
    for (auto _ : state) {
        const auto t = zvl::nn::make_face_crop_transformation(image, points, std::uint32_t(w), std::uint32_t(h),
                                                              {16.f, 16.f, 16.f, 16.f}, -10.f, {}, false);
        if (which == 0) {
            const cv::Mat rgb = zvl::nn::transform_fullimg_rgb_into_buf(
                image, scratch.data(), w, h, zvl::features::mirror_then_basis(image) >> t, 0, 2);
            zvl::nn::split_to_planar(rgb, tensor.data(), w, h, 0.007843138, -1.0);
        } else {
            zvl::nn::fill_yuv_planar_input(frame, tensor.data(), scratch.data(), w, h, 1.0 / 255.0, 0.0, t, 0);
        }
        benchmark::DoNotOptimize(tensor.data());
    }
}

// Reference: one warpAffine of an RGB frame to the crop's size.
void reference_warp_to_crop(benchmark::State& state)
{
    cv::Mat frame(int(camera_height), int(camera_width), CV_8UC3);
    cv::randu(frame, 0, 255);
    const int w = crop_sizes[state.range(0)][0], h = crop_sizes[state.range(0)][1];
    const cv::Mat m = cv::getRotationMatrix2D({640.f, 360.f}, -10.0, double(w) / 300.0);
    cv::Mat out;
    for (auto _ : state) {
        cv::warpAffine(frame, out, m, {w, h});
        benchmark::DoNotOptimize(out.data);
    }
}

// range(0): NV12; range(1): the side of the square region in frame pixels.
void face_reconstruction_pass(benchmark::State& state)
{
    zvl::resource_manager manager;
    manager.add_url_scheme_handler("file");
    manager.add_resource_path(std::string("file://") + ZVL_BENCH_MODELS_DIR + "/paint_constant");
    zvl::features::face_reconstruction<zvl::nn::coreml_runner> feature;
    const auto image = camera_frame(state.range(0) != 0);
    const auto region = float(state.range(1));
    const zvl::feature_parameter_map params{
        {zvl::interfaces::feature_id::face_acne, {{1280.f, 720.f, 2.f, 0.f}, {640.f, 360.f, region, region}}}};
    for (auto _ : state) {
        zvl::frame_data frame;
        frame.add_full_img(image);
        frame.set_feature_parameters(params);
        feature.inpaint(frame, nullptr);
        benchmark::DoNotOptimize(&frame);
    }
    // The region's ellipse on the square (the frame is scaled by 0.4).
    const auto side = std::int32_t(region * 0.4f);
    const auto e = zvl::features::region_ellipse({0, 0, side, side});
    const double holes = std::numbers::pi / 4.0 * double(e.width) * double(e.height);
    state.counters["per_hole_px"] =
        benchmark::Counter(holes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Reference: one warpAffine of an RGB frame into the 512 x 512 square.
void reference_warp_to_square(benchmark::State& state)
{
    cv::Mat frame(int(camera_height), int(camera_width), CV_8UC3);
    cv::randu(frame, 0, 255);
    const cv::Mat m = (cv::Mat_<double>(2, 3) << 0.4, 0.0, 0.0, 0.0, 0.4, 112.0);
    cv::Mat out;
    for (auto _ : state) {
        cv::warpAffine(frame, out, m, {512, 512});
        benchmark::DoNotOptimize(out.data);
    }
}

} // namespace

BENCHMARK(retouch_crop_to_input)->ArgsProduct({{0, 1}, {0, 1, 2}})->ArgNames({"nv12", "crop"});
BENCHMARK(reference_warp_to_crop)->Arg(0)->Arg(1)->Arg(2)->ArgName("crop");
BENCHMARK(face_reconstruction_pass)
    ->ArgsProduct({{0, 1}, {50, 200}})
    ->ArgNames({"nv12", "region"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(reference_warp_to_square);
