#pragma once

#include <zvl/pixel_formats.hpp>
#include <zvl/types/full_image.hpp>

#include <cstdint>
#include <functional>

// Camera images over memory the system does not own. A plane whose strides
// describe packed rows is wrapped without a copy, and its release callback
// runs once, when the last copy of the image lets go of it, on whichever
// thread that is. Any other plane is copied into a packed buffer of the
// image's own and its callback runs before the factory returns.
//
// Every factory checks its arguments before it wraps or copies anything: a
// zero width or height throws std::runtime_error "Image can not be zero
// size"; a width or height above k_max_image_side, a null plane, an empty
// callback, a row stride shorter than the row, a pixel stride below 1 or a
// size the plane table cannot describe throws std::invalid_argument naming
// the value. No callback runs for refused arguments.
namespace zvl {

using release_callback = std::function<void()>;

// The largest width or height of a camera image: no drawing back end takes
// a larger texture side, and it keeps every plane size well inside 32 bits.
inline constexpr std::uint32_t k_max_image_side = 16384;

// The pixel layout of an interleaved 8-bit host format. Throws
// std::logic_error for any other format.
interfaces::pixel_format layout_of_buffer(pixel_buffer_format format);

// The checks make_full_image_from_nonplanar_bpc8_no_copy makes before it
// reads a byte, for callers that must size a copy of the host's pixels
// first. Throws as that factory does.
void check_nonplanar_bpc8_geometry(const image_format& format, interfaces::pixel_format layout,
                                   std::int64_t row_stride);

// Interleaved 8-bit pixels, row_stride bytes apart. A padded argb image
// becomes rgba when it is repacked.
full_image_t make_full_image_from_nonplanar_bpc8_no_copy(const image_format& format, interfaces::pixel_format layout,
                                                         const std::uint8_t* pixels, std::uint32_t row_stride,
                                                         release_callback release);

// NV12: a Y plane and a plane of interleaved U,V pairs (2 x chroma_width
// bytes per row, chroma_height rows). Both planes are wrapped when both are
// packed; otherwise both are copied and the Y callback runs, then the U,V
// callback.
full_image_t make_full_image_from_biplanar_yuv_no_copy(const image_format& format, const std::uint8_t* y_pixels,
                                                       std::int32_t y_row_stride, release_callback y_release,
                                                       const std::uint8_t* uv_pixels, std::int32_t uv_row_stride,
                                                       release_callback uv_release, yuv_format_t yuv_format);

full_image_t make_full_image_from_biplanar_yuv(const image_format& format, const std::uint8_t* y_pixels,
                                               std::int32_t y_row_stride, const std::uint8_t* uv_pixels,
                                               std::int32_t uv_row_stride, yuv_format_t yuv_format);

// I420 with a row stride and a pixel stride per plane; sample (r, c) of a
// plane is at r x row stride + c x pixel stride. Y is wrapped when packed;
// U and V are wrapped together when both are packed, else both are copied
// (the U callback runs, then the V callback).
full_image_t make_full_image_from_yuv_planes_no_copy(const image_format& format, const std::uint8_t* y_pixels,
                                                     std::int32_t y_row_stride, std::int32_t y_pixel_stride,
                                                     release_callback y_release, const std::uint8_t* u_pixels,
                                                     std::int32_t u_row_stride, std::int32_t u_pixel_stride,
                                                     const std::uint8_t* v_pixels, std::int32_t v_row_stride,
                                                     std::int32_t v_pixel_stride, release_callback u_release,
                                                     release_callback v_release, yuv_format_t yuv_format);

full_image_t make_full_image_from_yuv_planes(const image_format& format, const std::uint8_t* y_pixels,
                                             std::int32_t y_row_stride, std::int32_t y_pixel_stride,
                                             const std::uint8_t* u_pixels, std::int32_t u_row_stride,
                                             std::int32_t u_pixel_stride, const std::uint8_t* v_pixels,
                                             std::int32_t v_row_stride, std::int32_t v_pixel_stride,
                                             yuv_format_t yuv_format);

} // namespace zvl
