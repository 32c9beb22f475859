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
    // The factory checks the stride against the row; here it only has to
    // size the copy.
    if (stride < 0 || stride > INT32_MAX)
        throw std::invalid_argument("Invalid row stride: " + std::to_string(stride));
    std::size_t bytes = std::size_t(format.height) * std::size_t(stride);
    zvl::color_plane copy = zvl::make_color_plane_for_overwrite(bytes);
    if (bytes != 0)
        std::memcpy(copy.get(), data, bytes);
    // The release function only keeps the copy alive: a wrapped copy lives
    // as long as the image, a repacked one goes when the factory returns.
    return zvl::make_full_image_from_nonplanar_bpc8_no_copy(format, layout, copy.get(), std::uint32_t(stride),
                                                            [copy] {});
}

} // namespace zvl::c_interface
