#pragma once

// Host image records into the system's image types.

#include <zvl/c_api/full_image.h>
#include <zvl/types/full_image.hpp>

#include <cstdint>

namespace zvl::c_interface {

// No field of view.
zvl::image_format to_image_format(const zvl_image_format_t& format);

// An interleaved image over a copy of the host's rows (stride bytes apart,
// the last one only as long as its pixels), made once the geometry is
// checked; the host's memory is not referenced afterwards.
zvl::full_image_t copy_bpc8_image(const zvl::image_format& format, zvl::interfaces::pixel_format layout,
                                  const std::uint8_t* data, std::int64_t stride);

} // namespace zvl::c_interface
