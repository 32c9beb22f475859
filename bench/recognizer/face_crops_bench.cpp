// The face-crop features' input preparation and the nails post-processing
// on a 1280 x 720 camera frame, each beside a reference in the same run:
// the crop transformation, resampling and planar conversion of every face
// network's input against one cv::warpAffine of an RGB frame to the crop
// size, and the nails components and recolouring against one colour
// conversion of the frame.

#include "camera_frames.hpp"

#include <zvl/recognizer/internal/features/face_crops/face_crop_common.hpp>
#include <zvl/recognizer/internal/features/nails/nails.hpp>
#include <zvl/recognizer/internal/nn/helpers/crop_transformations.hpp>
#include <zvl/recognizer/internal/nn/helpers/image_conversions.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/planar_image.hpp>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

namespace {

using nn_bench::camera_frame;
using nn_bench::camera_height;
using nn_bench::camera_width;

// A face of about 300 pixels in the middle of the frame: the points the
// crops are cut around (mouth, one eye, the whole face).
std::vector<float> face_points(int which)
{
    const float cx = 640.f, cy = 360.f;
    std::vector<float> p;
    const int count = which == 2 ? 68 : 6;
    const float radius = which == 0 ? 50.f : which == 1 ? 25.f : 150.f;
    for (int k = 0; k < count; ++k) {
        const float a = 6.2831853f * float(k) / float(count);
        p.push_back(cx + radius * std::cos(a));
        p.push_back(cy + radius * 0.6f * std::sin(a));
    }
    return p;
}

// Inputs: lips 96, eye 128, face 256 (colour planes).
const int crop_sides[] = {96, 128, 256};

void face_crop_to_rgb_input(benchmark::State& state)
{
    const auto image = camera_frame(state.range(0) != 0);
    const int which = int(state.range(1));
    const int side = crop_sides[which];
    const auto points = face_points(which);
    std::vector<std::uint8_t> scratch(std::size_t(side) * side * 14);
    std::vector<float> tensor(std::size_t(side) * side * 3);
    const zvl::nn::crop_margins margins{4.f, 4.f, 4.f, 4.f};
    for (auto _ : state) {
        const auto r = zvl::features::mirror_then_basis(image) >>
                       zvl::nn::make_face_crop_transformation(image, points, std::uint32_t(side), std::uint32_t(side),
                                                              margins, -10.f, {}, false);
        const cv::Mat rgb = zvl::nn::transform_fullimg_rgb_into_buf(image, scratch.data(), side, side, r, 0, 2);
        zvl::nn::split_to_planar(rgb, tensor.data(), side, side, 2.0 / 255.0, -1.0);
        benchmark::DoNotOptimize(tensor.data());
    }
}

// The occlusion input: Y, U, V planes of a 128 x 128 crop.
void face_crop_to_yuv_input(benchmark::State& state)
{
    zvl::frame_data frame;
    frame.add_full_img(camera_frame(state.range(0) != 0));
    const auto& image = frame.get_event<zvl::full_image_t>();
    const auto points = face_points(2);
    std::vector<std::uint8_t> scratch(128 * 128 * 7);
    std::vector<float> tensor(128 * 128 * 4);
    for (auto _ : state) {
        const auto t =
            zvl::nn::make_face_crop_transformation(image, points, 128, 128, {5.f, 5.f, 2.f, 5.f}, -10.f, {}, false);
        zvl::nn::fill_yuv_planar_input(frame, tensor.data(), scratch.data(), 128, 128, 2.0 / 255.0, -1.0, t, 0);
        benchmark::DoNotOptimize(tensor.data());
    }
}

// Reference: one warpAffine of an RGB frame onto the crop.
void reference_warp_affine(benchmark::State& state)
{
    cv::Mat frame(int(camera_height), int(camera_width), CV_8UC3);
    cv::randu(frame, 0, 255);
    const int side = int(state.range(0));
    const cv::Mat m = cv::getRotationMatrix2D({640.f, 360.f}, -10.0, double(side) / 300.0);
    cv::Mat out;
    for (auto _ : state) {
        cv::warpAffine(frame, out, m, {side, side});
        benchmark::DoNotOptimize(out.data);
    }
}

// Nails: an upsampled probability with the given number of nails, then
// components and recolouring of the frame.
void nails_components_and_recolour(benchmark::State& state)
{
    const int nails = int(state.range(0));
    cv::Mat frame(int(camera_height), int(camera_width), CV_8UC3);
    cv::randu(frame, 0, 255);
    cv::Mat u(frame.size(), CV_32FC1, cv::Scalar(1.f));
    for (int k = 0; k < nails; ++k)
        cv::ellipse(u, {100 + 100 * (k % 10), 200 + 200 * (k / 10)}, {20, 30}, 0, 0, 360, cv::Scalar(0.1f), -1);
    const zvl::features::nail_paint paint;
    for (auto _ : state) {
        cv::Mat work = frame.clone();
        zvl::nails_segm_result result;
        zvl::features::recolor_nails(paint, u, work, result);
        benchmark::DoNotOptimize(work.data);
    }
}

// Reference: a copy and one colour conversion of the whole frame.
void reference_frame_to_ycrcb(benchmark::State& state)
{
    cv::Mat frame(int(camera_height), int(camera_width), CV_8UC3);
    cv::randu(frame, 0, 255);
    cv::Mat out;
    for (auto _ : state) {
        cv::Mat work = frame.clone();
        cv::cvtColor(work, out, cv::COLOR_RGB2YCrCb);
        benchmark::DoNotOptimize(out.data);
    }
}

} // namespace

BENCHMARK(face_crop_to_rgb_input)->ArgsProduct({{0, 1}, {0, 1, 2}})->ArgNames({"nv12", "crop"});
BENCHMARK(face_crop_to_yuv_input)->Arg(0)->Arg(1)->ArgName("nv12");
BENCHMARK(reference_warp_affine)->Arg(96)->Arg(128)->Arg(256)->ArgName("side");
BENCHMARK(nails_components_and_recolour)->Arg(5)->Arg(10)->ArgName("nails");
BENCHMARK(reference_frame_to_ycrcb);
