#pragma once

// The camera image's pixels as 8-bit RGB, for the face analysis features:
// a resampling through a transformation, or one pixel. Interleaved images
// are reordered by their pixel format; YUV images are converted with the
// matrix of their own colour range and standard. Any other image throws
// std::runtime_error "Unsupported image type". The whole image as RGB is
// nn::full_image_to_mat.

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>

namespace zvl {
class full_image_t;
class transformation;
} // namespace zvl

namespace zvl::features {

// A width x height RGB image of the camera image resampled through t, which
// maps the image's basis (the frame space) onto the output pixels; what t
// does not reach is black. A YUV image is converted before it is resampled,
// so its chroma is interpolated at full resolution.
cv::Mat resample_camera_rgb(const full_image_t& image, int width, int height, const transformation& t);

// Red, green and blue of stored pixel (x, y), which the caller keeps inside
// the image.
std::array<std::uint8_t, 3> camera_pixel_rgb(const full_image_t& image, int x, int y);

} // namespace zvl::features
