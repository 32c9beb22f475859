/*
 * Turns segmentation masks found in the frame into calls of the face reconstruction. Two of the
 * features pass their own mask on directly, while the third merges both masks first. A frame
 * lacking a needed mask is left unchanged.
 */
#include "zvl/recognizer/internal/features/retouching/retouching_features.hpp"

#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/mat_ops.hpp>

#include <opencv2/core.hpp>

#include <stdexcept>

namespace zvl::features {

namespace {

constexpr const char* bad_mask = "Mask size does not match its width and height";

cv::Mat mask_mat(const byte_mask& m)
{
    // Checked because the matrix is a bare view that cannot tell when the vector is too short.
    if (m.mask.size() < std::size_t(m.width) * m.height)
        throw std::invalid_argument(bad_mask);
    return cv::Mat(int(m.height), int(m.width), CV_8UC1, const_cast<std::uint8_t*>(m.mask.data()));
}

} // namespace

byte_mask combine_masks(const byte_mask& acne, const byte_mask& eye_bags)
{
    byte_mask combined;
    combined.width = acne.width;
    combined.height = acne.height;
    combined.transformation = acne.transformation;
    combined.mask.assign(std::size_t(acne.width) * acne.height, 0);
    const cv::Mat a = mask_mat(acne);
    const cv::Mat e = mask_mat(eye_bags);
    // A view of the result's own bytes, so the resampling and the maximum below fill combined.mask
    // without a further copy.
    cv::Mat d(int(acne.height), int(acne.width), CV_8UC1, combined.mask.data());
    apply_transformation_to_mat(e, d, eye_bags.transformation.inverse() >> acne.transformation, 0, 0);
    // Acne 200 and eye bags 50 give 200.
    cv::max(d, a, d);
    return combined;
}

void eyebags_inpaint::process_impl(frame_data& frame)
{
    if (const auto* mask = frame.find_event<eye_bags_mask_event>())
        m_reconstruction->inpaint(frame, mask);
}

void face_acne_inpaint::process_impl(frame_data& frame)
{
    if (const auto* mask = frame.find_event<face_acne_mask_event>())
        m_reconstruction->inpaint(frame, mask);
}

void acne_eyebags::process_impl(frame_data& frame)
{
    const auto* acne = frame.find_event<face_acne_mask_event>();
    const auto* bags = frame.find_event<eye_bags_mask_event>();
    if (!acne || !bags)
        return;
    frame.add_event(make_event<acne_eye_bags_mask_event>(combine_masks(*acne, *bags)));
    // The mask is read back from the frame, since inpaint expects one belonging to a frame event.
    m_reconstruction->inpaint(frame, frame.find_event<acne_eye_bags_mask_event>());
}

} // namespace zvl::features
