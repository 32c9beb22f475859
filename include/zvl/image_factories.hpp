#pragma once

#include <zvl/full_image.hpp>
#include <zvl/pixel_formats.hpp>
#include <zvl/sdk_export.h>

#include <cstdint>
#include <functional>

// Camera images over a host's memory. A plane whose strides describe packed
// rows is wrapped without a copy, and its release callback runs once, when
// the last copy of the image (in a frame data, a queued frame or a host's
// variable) lets go of it, on whichever thread that is: possibly a
// recognition or the render thread. Any other plane is copied into a packed
// buffer the image owns, and its callback runs before the factory returns.
// Either way the host must keep the memory unchanged until the callback.
//
// Refusals: a zero width or height throws std::runtime_error "Image can not
// be zero size"; a width or height above 16384, an orientation outside
// 0..3, a null plane, an empty callback, a row stride shorter than the row,
// a pixel stride below 1 or a size the plane table cannot describe throws
// std::invalid_argument naming the value. The host's memory is handed over
// with the call: when a factory refuses, every callback it was given
// (except an empty one) has run once by the time the exception leaves, so a
// refused buffer is not leaked.
namespace zvl {

using release_callback = std::function<void()>;

// Interleaved 8-bit pixels, row_stride bytes apart. A padded argb image
// becomes rgba when it is repacked.
ZVL_SDK_EXPORT full_image_t make_full_image_from_nonplanar_bpc8_no_copy(const image_format& format,
                                                                        interfaces::pixel_format layout,
                                                                        const std::uint8_t* pixels,
                                                                        std::uint32_t row_stride,
                                                                        release_callback release);

// NV12: a Y plane and a plane of interleaved U,V pairs (2 x ((width + 1) /
// 2) bytes per row, (height + 1) / 2 rows). Both planes are wrapped when
// both are packed, and go back together: when the last holder of either
// lets go, the U,V callback runs, then the Y callback. Otherwise both are
// copied and the Y callback runs, then the U,V callback.
ZVL_SDK_EXPORT full_image_t make_full_image_from_biplanar_yuv_no_copy(
    const image_format& format, const std::uint8_t* y_pixels, std::int32_t y_row_stride, release_callback y_release,
    const std::uint8_t* uv_pixels, std::int32_t uv_row_stride, release_callback uv_release, yuv_format_t yuv_format);

// The same, always copying: the host's memory may be reused at once.
ZVL_SDK_EXPORT full_image_t make_full_image_from_biplanar_yuv(const image_format& format, const std::uint8_t* y_pixels,
                                                              std::int32_t y_row_stride, const std::uint8_t* uv_pixels,
                                                              std::int32_t uv_row_stride, yuv_format_t yuv_format);

// I420 with a row stride and a pixel stride per plane; sample (r, c) of a
// plane is at r x row stride + c x pixel stride. Y is wrapped when packed;
// U and V are wrapped together when both are packed, else both are copied
// (the U callback runs, then the V callback).
ZVL_SDK_EXPORT full_image_t make_full_image_from_yuv_planes_no_copy(
    const image_format& format, const std::uint8_t* y_pixels, std::int32_t y_row_stride, std::int32_t y_pixel_stride,
    release_callback y_release, const std::uint8_t* u_pixels, std::int32_t u_row_stride, std::int32_t u_pixel_stride,
    const std::uint8_t* v_pixels, std::int32_t v_row_stride, std::int32_t v_pixel_stride, release_callback u_release,
    release_callback v_release, yuv_format_t yuv_format);

// The same, always copying.
ZVL_SDK_EXPORT full_image_t make_full_image_from_yuv_planes(
    const image_format& format, const std::uint8_t* y_pixels, std::int32_t y_row_stride, std::int32_t y_pixel_stride,
    const std::uint8_t* u_pixels, std::int32_t u_row_stride, std::int32_t u_pixel_stride, const std::uint8_t* v_pixels,
    std::int32_t v_row_stride, std::int32_t v_pixel_stride, yuv_format_t yuv_format);

} // namespace zvl
