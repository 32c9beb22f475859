/*
 * Produces lips and teeth masks from one network run on a mouth crop. The first three input planes
 * are rewritten on every frame with a usable face, while the fourth changes after a run or a
 * clean, so it carries the lips answer from run to run. A skip filter on the grey crop decides
 * whether the network runs, and both masks are then published from the state. Model and buffers
 * are created on the first processed frame.
 */
#include "zvl/recognizer/internal/features/face_crops/lips_segmentation.hpp"

#include "zvl/recognizer/internal/features/face_crops/face_crop_common.hpp"
#include "zvl/recognizer/internal/features/segmentation/whole_image_segmentation.hpp"
#include "zvl/recognizer/internal/nn/frame_skip_filter.hpp"
#include "zvl/recognizer/internal/nn/helpers/crop_transformations.hpp"
#include "zvl/recognizer/internal/nn/helpers/image_conversions.hpp"

#include <zvl/types/face_data.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/full_image.hpp>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>

namespace zvl::features {

namespace {

constexpr int side = 96;
constexpr std::size_t pixels = std::size_t(side) * side;
constexpr int planes = 4;
constexpr int prior_plane = 3;
constexpr int border_constant = 0;
// Five of the mouth's landmarks are enough, because the crop is built from the points' extent and
// not from a full outline.
constexpr std::array<int, 5> mouth_landmarks = {48, 50, 52, 54, 57};
constexpr nn::crop_margins margins = {4.f, 4.f, 4.f, 4.f};

} // namespace

template <>
struct feature_state<lips_segm<nn::coreml_runner>> {
    std::unique_ptr<nn::coreml_runner> runner;
    // Red, green, blue in -1..1, then the last lips probabilities.
    std::vector<float> input;
    std::vector<std::uint8_t> scratch;
    std::vector<float> lips_output;
    std::vector<float> teeth_output;
    std::vector<std::uint8_t> lips_mask;
    std::vector<std::uint8_t> teeth_mask;
    nn::frame_skip_filter filter;
    std::vector<std::uint8_t> grey;
};

lips_segm<nn::coreml_runner>::lips_segm() : stateful_base<lips_segm<nn::coreml_runner>>("LipsCoreML") {}

void lips_segm<nn::coreml_runner>::clean_impl()
{
    // This clears the prior plane together with the colours; before the first frame the buffer is
    // empty and nothing happens.
    std::fill(m_state->input.begin(), m_state->input.end(), 0.f);
    m_state->filter.reset();
}

void lips_segm<nn::coreml_runner>::process_impl(frame_data& frame)
{
    state& s = *m_state;
    // The null runner also marks the buffers as unallocated, so both must be set up in this one
    // block.
    if (!s.runner) {
        // A missing model is reported once, here; the feature then stays
        // silent.
        s.runner = make_runner_for_resource("cml/coreMLLips.mlmodelc", "coreMLLips");
        s.input.assign(pixels * planes, 0.f);
        s.scratch.assign(pixels * 7, 0);
        s.lips_output.assign(pixels, 0.f);
        s.teeth_output.assign(pixels, 0.f);
        s.lips_mask.assign(pixels, 0);
        s.teeth_mask.assign(pixels, 0);
        s.grey.assign(pixels, 0);
    }
    if (!s.runner->has_model())
        return;

    const face_data* face = first_tracked_face(frame);
    if (!face || !face->tracker_flag_1) {
        // Only the filter is reset here: the prior plane keeps the last lips answer until
        // clean_impl empties it.
        s.filter.reset();
        return;
    }
    const std::vector<float>& lm = face->landmarks;
    const float angle = roll_angle(lm, 36, 45);
    std::vector<float> mouth;
    for (int i : mouth_landmarks) {
        mouth.push_back(lm[std::size_t(2 * i)]);
        mouth.push_back(lm[std::size_t(2 * i + 1)]);
    }

    const full_image_t& image = supported_camera_image(frame);
    const transformation r = mirror_then_basis(image) >>
                             nn::make_face_crop_transformation(image, mouth, side, side, margins, angle, {}, false);
    const cv::Mat rgb = nn::transform_fullimg_rgb_into_buf(image, s.scratch.data(), side, side, r, border_constant, 2);
    // Byte 0 becomes -1 and byte 255 becomes 1. The three colour planes end at 3 x 9216 = 27648,
    // where the prior begins, so the prior survives this write.
    nn::split_to_planar(rgb, s.input.data(), side, side, 2.0 / 255.0, -1.0);
    cv::Mat grey(side, side, CV_8UC1, s.grey.data());
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);

    s.filter.process(grey, [&]() {
        auto& runner = *s.runner;
        // One input tensor covers all four planes, so the prior needs no binding of its own.
        runner.add_tensor(false, s.input.data(), std::int32_t(nn::tensor_kind::float32), side, side, planes, 1);
        runner.add_tensor(true, s.lips_output.data(), std::int32_t(nn::tensor_kind::float32), pixels, 1, 1, 0);
        runner.add_tensor(true, s.teeth_output.data(), std::int32_t(nn::tensor_kind::float32), pixels, 1, 1, 0);
        timed_run{runner}();
        // Copied after the run, since the network has just read the previous prior from this
        // place. Being inside the callback, the prior stays unchanged when the run is skipped.
        std::copy(s.lips_output.begin(), s.lips_output.end(), s.input.begin() + std::ptrdiff_t(prior_plane * pixels));
        probabilities_to_bytes(s.lips_output.data(), pixels, s.lips_mask.data());
        probabilities_to_bytes(s.teeth_output.data(), pixels, s.teeth_mask.data());
        return cv::Mat(side, side, CV_32FC1, s.lips_output.data());
    });

    // r belongs to the current frame even when the mask is older, so a kept mask still follows the
    // moving mouth.
    publish_mask<lips_mask_event>(frame, side, side, s.lips_mask, r);
    publish_mask<teeth_mask_event>(frame, side, side, s.teeth_mask, r);
}

} // namespace zvl::features
