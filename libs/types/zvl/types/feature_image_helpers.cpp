#include "zvl/types/feature_image_helpers.hpp"

#include "zvl/types/event_pool.hpp"
#include "zvl/types/full_image.hpp"
#include "zvl/types/mat_ops.hpp"

#include <opencv2/core.hpp>

#include <stdexcept>

namespace zvl {

std::unique_ptr<full_image_t, event_deleter> make_full_image_event(const bpc8_image_t& image)
{
    // The constructor derives the basis and the plane table; a failure there
    // gives the slot back before it leaves.
    return make_event<full_image_t>(image);
}

namespace {

// The mask's bytes as a matrix header. Masks may come from a host; a short
// one is refused instead of read past its end.
cv::Mat mask_source(const byte_mask& mask, const pixel_rect& rect)
{
    if (mask.mask.size() < static_cast<std::size_t>(mask.width) * mask.height || rect.width < 0 || rect.height < 0)
        throw std::invalid_argument("mask bytes do not match its size");
    return cv::Mat(static_cast<int>(mask.height), static_cast<int>(mask.width), CV_8UC1,
                   const_cast<std::uint8_t*>(mask.mask.data()));
}

// From the mask's pixels to the rectangle's.
transformation mask_to_rect(const byte_mask& mask, const transformation& target, const pixel_rect& rect)
{
    const transformation to_rect(1.f, 1.f, static_cast<float>(-rect.x), static_cast<float>(-rect.y),
                                 transformation::deg_0, false, false);
    return mask.transformation.inverse() >> target >> to_rect;
}

} // namespace

cv::Mat warp_image_by_transformation(const byte_mask& mask, const transformation& target, const pixel_rect& rect)
{
    const cv::Mat source = mask_source(mask, rect);
    cv::Mat result = cv::Mat::zeros(rect.height, rect.width, CV_8UC1);
    apply_transformation_to_mat(source, result, mask_to_rect(mask, target, rect), 0, 0);
    return result;
}

void warp_image_by_transformation(cv::Mat& destination, const byte_mask& mask, const transformation& target,
                                  const pixel_rect& rect)
{
    const cv::Mat source = mask_source(mask, rect);
    destination.create(rect.height, rect.width, CV_8UC1);
    const transformation combined = mask_to_rect(mask, target, rect);
    // A warp writes every pixel; the identity copies only the rows and
    // columns the mask has.
    if (combined == transformation())
        destination.setTo(0);
    apply_transformation_to_mask(source, destination, combined);
}

} // namespace zvl
