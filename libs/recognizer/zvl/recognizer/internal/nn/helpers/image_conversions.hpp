#pragma once

// From the frame's camera image to network input tensors: resampling
// through a transformation into RGB or YUV planes, then planar floats with
// a scale and an offset. Also whole-image RGB copies and RGB to I420.
//
// Pure functions of their arguments, usable from any thread; concurrent
// callers must not share a scratch or tensor buffer. Errors are thrown.

#include <zvl/pixel_formats.hpp>
#include <zvl/types/feature_image_helpers.hpp>

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <vector>

namespace zvl {
class frame_data;
class full_image_t;
class transformation;
} // namespace zvl

namespace zvl::nn {

// Luma (one channel) and interleaved U,V chroma (two channels).
struct nv12_planes {
    cv::Mat luma;
    cv::Mat chroma;
};

struct i420_planes {
    cv::Mat luma;
    cv::Mat u;
    cv::Mat v;
};

// get_yuv_conversion_coeffs, convert_to_rgb and
// transform_fullimg_rgb_into_buf come with feature_image_helpers.hpp.

// A new R, G, B matrix of the same size.
cv::Mat bpc8_image_to_mat(const cv::Mat& image, interfaces::pixel_format format);

// Matrices over a YUV image's planes; an i420 image's U and V are merged
// into a new interleaved chroma matrix. A non-YUV image throws
// std::runtime_error "Unsupported image type".
nv12_planes full_image_to_nv12_mats(const full_image_t& image);
// Matrices over an i420 image's planes; other layouts throw
// std::invalid_argument "Incorrect yuv format".
i420_planes full_image_to_i420_mats(const full_image_t& image);

// An R, G, B copy of the whole image. YUV images convert with the table of
// their own range and standard.
cv::Mat full_image_to_mat(const full_image_t& image);
// As above into rgb, which keeps its memory (also a caller's buffer) when
// it already has the image's size and three 8-bit channels.
void full_image_to_mat(const full_image_t& image, cv::Mat& rgb);

// As transform_fullimg_rgb_into_buf into Y and U,V planes, chroma subsampled by the factor (halves
// rounded up). With a buffer, luma at its start and chroma after it; an
// interleaved image also uses the buffer from 3 x width x height on (7 x
// width x height bytes in all).
nv12_planes transform_fullimg_yuv_into_buf(const full_image_t& image, std::uint8_t* buffer, std::int32_t width,
                                           std::int32_t height, const transformation& t, int border_mode,
                                           std::int32_t subsampling);

// Writes the frame's camera image as planar Y, U, V floats (value x scale
// + offset) of width x height each; returns the 8-bit planes, which lie in
// the scratch buffer (7 x width x height bytes).
nv12_planes fill_yuv_planar_input(const frame_data& frame, float* tensor, std::uint8_t* scratch, std::int32_t width,
                                  std::int32_t height, double scale, double offset, const transformation& t,
                                  int border_mode);

// The image's channels as separate matrices.
std::vector<cv::Mat> split_channels(const cv::Mat& image, float* buffer, std::int32_t width, std::int32_t height);
// Channel k of the image becomes the k-th width x height float plane.
void split_to_planar(const cv::Mat& image, float* tensor, std::int32_t width, std::int32_t height, double scale,
                     double offset);
// One plane as value x scale + offset floats at dst.
void plane_to_float(const cv::Mat& plane, float* dst, double scale, double offset);

// Pixels in libyuv's RGB24 byte order B, G, R (a caller holding R, G, B
// swaps first) into I420 planes, studio-swing for video range, full-swing
// for full range; 0, or -1 for null pointers or a bad size. Another range
// throws std::logic_error "Unsupported color_range".
int rgb_to_yuv_i420(color_range range, const std::uint8_t* src, int src_stride, std::uint8_t* y, int y_stride,
                    std::uint8_t* u, int u_stride, std::uint8_t* v, int v_stride, int width, int height);

} // namespace zvl::nn
