#pragma once

// The factories hosts call are declared with the public headers; these are
// the checks the library's own callers share with them.
#include <zvl/image_factories.hpp>

#include <cstdint>

namespace zvl {

// The largest width or height of a camera image: no drawing back end takes
// a larger texture side, and it keeps every plane size well inside 32 bits.
inline constexpr std::uint32_t k_max_image_side = 16384;

[[noreturn]] void refuse_orientation(camera_orientation orientation);

// A camera image turns by a quarter turn, 0..3; every road that makes an
// image refuses any other value before it computes with it, with
// std::invalid_argument "Invalid image orientation: <value>".
inline void check_orientation(camera_orientation orientation)
{
    if (static_cast<std::uint32_t>(orientation) > static_cast<std::uint32_t>(camera_orientation::deg_270))
        refuse_orientation(orientation);
}

// The pixel layout of an interleaved 8-bit host format. Throws
// std::logic_error for any other format.
interfaces::pixel_format layout_of_buffer(pixel_buffer_format format);

// The checks make_full_image_from_nonplanar_bpc8_no_copy makes before it
// reads a byte, for callers that must size a copy of the host's pixels
// first. Throws as that factory does.
void check_nonplanar_bpc8_geometry(const image_format& format, interfaces::pixel_format layout,
                                   std::int64_t row_stride);

} // namespace zvl
