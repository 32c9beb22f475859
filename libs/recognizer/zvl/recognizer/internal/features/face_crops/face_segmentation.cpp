/*
 * Computes a face-region mask from an upright crop around all landmarks and publishes it with the
 * current crop's transformation. process_impl renders the crop, splits it into the network's input
 * and makes a grey copy, by which the skip filter decides whether the callback with the network
 * run is called. The mask stays in the state between runs, so a skipped run still has something to
 * publish.
 */
#include "zvl/recognizer/internal/features/face_crops/face_segmentation.hpp"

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

namespace zvl::features {

namespace {

constexpr int side = 256;
constexpr std::size_t pixels = std::size_t(side) * side;
constexpr int planes = 3;
constexpr int border_constant = 0;
// Left, right, top, bottom: the top grows by the box's full height.
constexpr nn::crop_margins margins = {10.f, 10.f, 1.f, 10.f};

} // namespace

template <>
struct feature_state<face_segm<nn::coreml_runner>> {
    std::vector<float> input = std::vector<float>(pixels * planes, 0.f);
    // The buffers get their full size with the state, so process_impl can write into them from the
    // first frame.
    std::vector<std::uint8_t> scratch = std::vector<std::uint8_t>(pixels * 7, 0);
    std::vector<float> output = std::vector<float>(pixels, 0.f);
    std::unique_ptr<nn::coreml_runner> runner;
    // Empty until the first run.
    std::vector<std::uint8_t> mask;
    nn::frame_skip_filter filter;
    std::vector<std::uint8_t> grey = std::vector<std::uint8_t>(pixels, 0);
};

face_segm<nn::coreml_runner>::face_segm() : stateful_base<face_segm<nn::coreml_runner>>("face_segmCoreML")
{
    // process_impl dereferences the runner without a null check, so it has to be set here.
    m_state->runner = make_runner_for_resource("cml/coreMLFace.mlmodelc", "face_segm_model");
}

void face_segm<nn::coreml_runner>::clean_impl()
{
    std::fill(m_state->input.begin(), m_state->input.end(), 0.f);
    // The filter's reset makes the next face start with a fresh run instead of the kept mask.
    m_state->filter.reset();
}

void face_segm<nn::coreml_runner>::process_impl(frame_data& frame)
{
    state& s = *m_state;
    if (!s.runner->has_model())
        return;
    const face_data* face = first_tracked_face(frame);
    if (!face) {
        // Without a reset, a face that comes back could be compared with a crop from before the
        // gap and receive its mask.
        s.filter.reset();
        return;
    }
    const float angle = roll_angle(face->landmarks, 0, 16);
    const full_image_t& image = supported_camera_image(frame);
    const transformation r =
        image.basis_transform >>
        nn::make_face_crop_transformation(image, face->landmarks, side, side, margins, angle, {}, false);
    const cv::Mat rgb = nn::transform_fullimg_rgb_into_buf(image, s.scratch.data(), side, side, r, border_constant, 2);
    nn::split_to_planar(rgb, s.input.data(), side, side, 1.0, 0.0);
    // The header already has the size and type cvtColor produces, so the grey pixels land in the
    // state's buffer.
    cv::Mat grey(side, side, CV_8UC1, s.grey.data());
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);

    // The callback refreshes output and mask together; the Mat it returns is a view of output, not
    // a copy.
    s.filter.process(grey, [&]() {
        auto& runner = *s.runner;
        runner.add_tensor(false, s.input.data(), std::int32_t(nn::tensor_kind::float32), side, side, planes, 0);
        runner.add_tensor(true, s.output.data(), std::int32_t(nn::tensor_kind::float32), pixels, 1, 1, 0);
        timed_run{runner}();
        s.mask.resize(pixels);
        probabilities_to_bytes(s.output.data(), pixels, s.mask.data());
        return cv::Mat(side, side, CV_32FC1, s.output.data());
    });

    publish_mask<face_mask_event>(frame, side, side, s.mask, r);
}

} // namespace zvl::features
