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

cv::Mat warp_image_by_transformation(const byte_mask& mask, const transformation& target, const pixel_rect& rect)
{
    // Masks may come from a host; a short one is refused instead of read
    // past its end.
    if (mask.mask.size() < static_cast<std::size_t>(mask.width) * mask.height || rect.width < 0 || rect.height < 0)
        throw std::invalid_argument("mask bytes do not match its size");
    const cv::Mat source(static_cast<int>(mask.height), static_cast<int>(mask.width), CV_8UC1,
                         const_cast<std::uint8_t*>(mask.mask.data()));
    cv::Mat result = cv::Mat::zeros(rect.height, rect.width, CV_8UC1);
    const transformation to_rect(1.f, 1.f, static_cast<float>(-rect.x), static_cast<float>(-rect.y),
                                 transformation::deg_0, false, false);
    apply_transformation_to_mat(source, result, mask.transformation.inverse() >> target >> to_rect, 0, 0);
    return result;
}

} // namespace zvl
