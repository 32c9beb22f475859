#pragma once

// Moving pixels between frame events and OpenCV matrices for the recognizer
// features: a new camera-image event over an interleaved image, and a mask
// event resampled into a rectangle of another pixel space. Stateless; any
// thread. Callers that use the matrix include OpenCV themselves.

#include <zvl/types/event.hpp>
#include <zvl/types/frame_results.hpp>

#include <memory>

namespace cv {
class Mat;
}

namespace zvl {

class bpc8_image_t;
class full_image_t;

// A camera-image event from the camera image pool (the heap once the pool
// is used up) sharing image's pixel buffer: no pixel is copied, so the
// caller leaves the buffer alone afterwards. The caller refuses a zero-size
// image before building one.
std::unique_ptr<full_image_t, event_deleter> make_full_image_event(const bpc8_image_t& image);

// The mask resampled into rect (x, y, width, height) of the space that
// target maps the frame into: result pixel (row i, column j) shows target
// pixel (x + j, y + i); what the mask does not reach stays 0. The mask's
// transformation must be invertible; a mask with fewer than width x height
// bytes throws std::invalid_argument.
cv::Mat warp_image_by_transformation(const byte_mask& mask, const transformation& target, const pixel_rect& rect);

} // namespace zvl
