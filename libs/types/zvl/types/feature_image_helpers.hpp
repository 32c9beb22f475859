#pragma once

// Moving pixels between frame events and OpenCV matrices for the recognizer
// features and the scene: a new camera-image event over an interleaved
// image, a mask event resampled into a rectangle of another pixel space and
// the camera image resampled into R, G, B. Stateless; any thread; errors
// are thrown. Callers that use the matrix include OpenCV themselves.

#include <zvl/pixel_formats.hpp>
#include <zvl/types/event.hpp>
#include <zvl/types/frame_results.hpp>

#include <cstdint>
#include <memory>

namespace cv {
class Mat;
}

namespace libyuv {
struct YuvConstants;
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
// The same into `destination`, which keeps its storage when it already has
// the rectangle's size and type: a caller warping every frame allocates
// once (an affine warp makes no temporary buffers either).
void warp_image_by_transformation(cv::Mat& destination, const byte_mask& mask, const transformation& target,
                                  const pixel_rect& rect);

} // namespace zvl

namespace zvl::nn {

// libyuv's YUV to RGB table for the range and standard (BT.601 unless
// bt709). A range other than video or full throws std::invalid_argument
// "Incorrect yuv format".
const libyuv::YuvConstants* get_yuv_conversion_coeffs(color_range range, bool bt709);

// Turns an interleaved 8-bit matrix of the pixel format into R, G, B. A
// matrix over a caller's buffer is compacted in place (the result is a
// 3-channel matrix over the same memory); an owning one is converted into
// new memory. A format above argb throws std::runtime_error.
void convert_to_rgb(cv::Mat& image, interfaces::pixel_format format);

// Resamples the image through t (which maps the image's basis onto the
// output grid) into a height x width R, G, B matrix. With a buffer the
// intermediate planes and the result live in it: at least 6 x width x
// height bytes for YUV images and 4 x width x height for interleaved ones.
// YUV output needs subsampling 2. An image that is neither interleaved nor
// YUV throws std::runtime_error "Unsupported image type".
cv::Mat transform_fullimg_rgb_into_buf(const full_image_t& image, std::uint8_t* buffer, std::int32_t width,
                                       std::int32_t height, const transformation& t, int border_mode,
                                       std::int32_t subsampling);

} // namespace zvl::nn
