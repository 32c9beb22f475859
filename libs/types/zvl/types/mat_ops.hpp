#pragma once

#include <cstdint>

// The OpenCV side of the core types. Only declarations: callers that use
// these include OpenCV themselves, so it stays out of every other header.
namespace cv {
class Mat;
}

namespace zvl {

class transformation;
class full_image_t;

// Resamples src into dst (8-bit, 1 to 4 channels, dst already sized); t maps
// source pixel coordinates to destination pixel coordinates. The exact
// identity copies the overlapping rows; otherwise an affine or perspective
// warp, linear when t enlarges and nearest otherwise, with the border mode
// and the border value on every channel.
void apply_transformation_to_mat(const cv::Mat& src, cv::Mat& dst, const transformation& t, std::uint8_t border_value,
                                 int border_mode);

// apply_transformation_to_mat for one 8-bit channel and a border of 0,
// allocating nothing: the same pixels as OpenCV's affine warp, computed
// here because OpenCV's makes temporary buffers for every block of the
// destination. Perspective maps go through OpenCV.
void apply_transformation_to_mask(const cv::Mat& src, cv::Mat& dst, const transformation& t);

// A header over an interleaved camera image's pixels (nothing is copied; it
// lives as long as the image's buffer). A YUV or valueless image throws
// std::runtime_error "Unsupported image type".
cv::Mat full_image_as_mat(const full_image_t& image);

// A header over a continuous 8-bit buffer of rows x cols x channels
// (nothing is copied).
cv::Mat bytes_as_mat(void* data, int rows, int cols, int channels);

} // namespace zvl
