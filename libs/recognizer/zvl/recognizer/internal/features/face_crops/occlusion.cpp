/*
 * Finds what covers the face, using a network that also receives its previous output as a fourth
 * input plane. run_model frames the face, fills the YUV input, runs the network and thresholds the
 * answer; process_impl then cleans the binary mask and publishes it. An empty mask from run_model
 * means there was no model, face or usable crop, and then no event is added. The cleaning touches
 * only the published mask, not the output fed back to the network.
 */
#include "zvl/recognizer/internal/features/face_crops/occlusion.hpp"

#include "zvl/recognizer/internal/features/face_crops/face_crop_common.hpp"
#include "zvl/recognizer/internal/features/segmentation/whole_image_segmentation.hpp"
#include "zvl/recognizer/internal/nn/helpers/crop_transformations.hpp"
#include "zvl/recognizer/internal/nn/helpers/image_conversions.hpp"

#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/rect_fitting.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zvl::features {

namespace {

constexpr int side = 128;
constexpr std::size_t pixels = std::size_t(side) * side;
constexpr int planes = 4;
constexpr int recurrent_plane = 3;
constexpr double min_blob_area = 400.0;
constexpr int border_constant = 0;

float trunc_f(float v) { return std::trunc(v); }

} // namespace

// An outermost contour below the area limit is painted 0, and a nested one is painted 255 whatever
// its size, which closes holes. contourArea measures through pixel centres: a solid 20 x 20 square
// has area 19 x 19 = 361 and goes, while a 21 x 21 one has 400 and stays.
void clean_occlusion_mask(std::vector<std::uint8_t>& mask, int mask_side)
{
    cv::Mat m(mask_side, mask_side, CV_8UC1, mask.data());
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(m.clone(), contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_NONE);
    for (std::size_t i = 0; i < contours.size(); ++i) {
        // Entry 3 of the hierarchy is the parent's index, negative for a contour that lies in no
        // other.
        const bool outer = hierarchy[i][3] < 0;
        if (outer && cv::contourArea(contours[i]) >= min_blob_area)
            continue;
        cv::drawContours(m, contours, int(i), cv::Scalar(outer ? 0 : 255), cv::FILLED, cv::LINE_8);
    }
}

template <>
struct feature_state<occlusion<nn::coreml_runner>> {
    std::unique_ptr<nn::coreml_runner> runner;
    // Y, V, U of the crop in -1..1, then the previous output.
    std::vector<float> input = std::vector<float>(pixels * planes, 0.f);
    std::vector<std::uint8_t> scratch = std::vector<std::uint8_t>(pixels * 7, 0);
    std::vector<float> output = std::vector<float>(pixels, 0.f);
};

occlusion<nn::coreml_runner>::occlusion() : stateful_base<occlusion<nn::coreml_runner>>("occlusionCoreML")
{
    std::fill_n(m_state->scratch.begin() + pixels, 2 * pixels, std::uint8_t(128));
    m_state->runner = make_runner_for_resource("cml/coreMLOcclusion.mlmodelc", "occlusion");
}

// Clearing the whole input also drops the recurrent plane, so the next run starts without a
// previous answer.
void occlusion<nn::coreml_runner>::clean_impl() { std::fill(m_state->input.begin(), m_state->input.end(), 0.f); }

occlusion_result occlusion<nn::coreml_runner>::run_model(const frame_data& frame)
{
    state& s = *m_state;
    if (!s.runner->has_model())
        return {};
    // May be null here; it is dereferenced only after first_tracked_face, which looks up the same
    // event, has returned a face.
    const auto* result = frame.find_event<zor_recognition_result>();
    const face_data* face = first_tracked_face(frame);
    if (!face)
        return {};
    const std::vector<float>& lm = face->landmarks;

    const float angle = roll_angle(lm, 36, 45);
    // The bounds are taken after the turn, so the box fits the upright face and not the tilted
    // one.
    const transformation r0 = nn::make_rotation_transformation(angle, 0.f, 0.f);
    float min_x = std::numeric_limits<float>::max(), min_y = min_x;
    float max_x = -min_x, max_y = -min_x;
    for (std::size_t i = 0; i + 1 < lm.size(); i += 2) {
        const point2d p = r0 * point2d{lm[i], lm[i + 1]};
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    const float wd = trunc_f(max_x - min_x), ht = trunc_f(max_y - min_y);
    // Adds a fifth of the width on either side, half the height above and a fifth below. A 100 x
    // 100 box at (100, 200) becomes 140 x 170 at (80, 150).
    const pixel_rect turned{std::int32_t(trunc_f(trunc_f(min_x) - 0.2f * wd)),
                            std::int32_t(trunc_f(trunc_f(min_y) - 0.5f * ht)), std::int32_t(trunc_f(1.4f * wd)),
                            std::int32_t(trunc_f(1.7f * ht))};
    pixel_rect crop = r0.inverse().transform_rect(turned);
    // A crop without width could not be scaled onto the target.
    if (crop.width == 0)
        return {};
    pixel_rect target{0, 0, side, side};
    fit_rects_aspect_ratio(crop, target, fit_mode::fit_inside);
    const transformation r64 = nn::make_rotation_transformation(angle, side / 2.f, side / 2.f);
    const transformation to_crop(crop, target, transformation::deg_0, false, false);
    // Applied left to right: the result's basis, the scaling onto the 128 x 128 target, then the
    // turn that sets the face upright.
    const transformation m = result->basis_transform >> to_crop >> r64;

    float* input = s.input.data();
    nn::fill_yuv_planar_input(frame, input, s.scratch.data(), side, side, 2.0 / 255.0, -1.0, m, border_constant);
    // The fill leaves U before V, while the network takes V first, so planes 1 and 2 change
    // places.
    std::swap_ranges(input + pixels, input + 2 * pixels, input + 2 * pixels);

    s.runner->add_tensor(false, input, std::int32_t(nn::tensor_kind::float32), side, side, planes, 0);
    s.runner->add_tensor(true, s.output.data(), std::int32_t(nn::tensor_kind::float32), pixels, 1, 1, 0);
    timed_run{*s.runner}();
    // Must come before the loop below, which overwrites output with 0 and 1: the network gets its
    // raw values back, not the thresholded ones.
    std::copy(s.output.begin(), s.output.end(), input + recurrent_plane * pixels);

    occlusion_result out;
    out.mask.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        // A value of exactly 0.5 counts as not occluded.
        s.output[i] = s.output[i] > 0.5f ? 1.f : 0.f;
        out.mask[i] = s.output[i] > 0.f ? 255 : 0;
    }
    out.transform = m;
    return out;
}

void occlusion<nn::coreml_runner>::process_impl(frame_data& frame)
{
    occlusion_result r = run_model(frame);
    if (r.mask.empty())
        return;
    clean_occlusion_mask(r.mask, side);
    auto event = make_event<occlusion_mask_event>();
    event->width = side;
    event->height = side;
    event->mask = std::move(r.mask);
    event->transformation = r.transform;
    frame.add_event(std::move(event));
}

} // namespace zvl::features
