#include "zvl/c_interface/internal/host_images.hpp"

#include <zvl/types/image_factories.hpp>

#include <cstring>
#include <stdexcept>
#include <string>

namespace zvl::c_interface {

zvl::image_format to_image_format(const zvl_image_format_t& format)
{
    return zvl::image_format(format.width, format.height, static_cast<zvl::camera_orientation>(format.orientation),
                             format.require_mirroring, format.face_orientation);
}

zvl::full_image_t copy_bpc8_image(const zvl::image_format& format, zvl::interfaces::pixel_format layout,
                                  const std::uint8_t* data, std::int64_t stride)
{
    // Checked before the copy is sized or a byte of the host's memory read.
    zvl::check_nonplanar_bpc8_geometry(format, layout, stride);
    // The rows up to the last one's pixels: the host need not own padding
    // after the last row.
    const std::size_t row = std::size_t(format.width) * zvl::bpc8_image_t::bytes_per_pixel(layout);
    const std::size_t bytes = std::size_t(format.height - 1) * std::size_t(stride) + row;
    zvl::color_plane copy = zvl::make_color_plane_for_overwrite(bytes);
    std::memcpy(copy.get(), data, bytes);
    // The release function only keeps the copy alive: a wrapped copy lives
    // as long as the image, a repacked one goes when the factory returns.
    return zvl::make_full_image_from_nonplanar_bpc8_no_copy(format, layout, copy.get(), std::uint32_t(stride),
                                                            [copy] {});
}

} // namespace zvl::c_interface
