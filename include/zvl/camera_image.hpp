#pragma once

#include <zvl/pixel_formats.hpp>
#include <zvl/sdk_export.h>

#include <cstdint>
#include <memory>

namespace zvl {

// A camera image as the player takes it; opaque to hosts, which pass
// `*image` to push_frame, process_video_frame and process_image.
class full_image_t;

// A camera image holding its own copy of interleaved 8-bit pixels (an argb
// image becomes rgba), so the caller's buffer may be reused at once.
// row_stride is the byte distance between rows, at least width x bytes per
// pixel. Throws std::logic_error "Format is not bpc8." for a format outside
// 0x101..0x105, std::runtime_error "Image can not be zero size" for a zero
// side, and std::invalid_argument for a short row stride, a side above
// 16384, an orientation outside 0..3 or a null pointer.
ZVL_SDK_EXPORT std::shared_ptr<full_image_t> make_camera_image(const std::uint8_t* pixels, std::int32_t row_stride,
                                                               std::uint32_t width, std::uint32_t height,
                                                               pixel_buffer_format format,
                                                               camera_orientation orientation, bool require_mirroring);

} // namespace zvl
