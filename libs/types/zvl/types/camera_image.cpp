/*
 * Copies a caller's packed pixel buffer into an image that owns its memory. The layout and
 * geometry are checked first, then rows are copied one by one without their padding, and the
 * result is wrapped in a shared image. The caller's buffer is not referred to after the call
 * returns.
 */
#include <zvl/camera_image.hpp>

#include "zvl/types/full_image.hpp"
#include "zvl/types/image_factories.hpp"

#include <cstring>
#include <stdexcept>

namespace zvl {

std::shared_ptr<full_image_t> make_camera_image(const std::uint8_t* pixels, std::int32_t row_stride,
                                                std::uint32_t width, std::uint32_t height, pixel_buffer_format format,
                                                camera_orientation orientation, bool require_mirroring)
{
    const interfaces::pixel_format layout = layout_of_buffer(format);
    const image_format geometry(width, height, orientation, require_mirroring);
    // Sides, stride and sizes are checked before anything is multiplied.
    check_nonplanar_bpc8_geometry(geometry, layout, row_stride);
    if (pixels == nullptr)
        throw std::invalid_argument("make_camera_image: no pixels");

    const std::size_t row_bytes = std::size_t{bpc8_image_t::bytes_per_pixel(layout)} * width;
    color_plane packed = make_color_plane_for_overwrite(row_bytes * height);
    interfaces::pixel_format packed_layout = layout;
    for (std::uint32_t r = 0; r < height; ++r) {
        const std::uint8_t* from = pixels + std::size_t(r) * std::size_t(row_stride);
        std::uint8_t* to = packed.get() + std::size_t(r) * row_bytes;
        // Alpha moves from the first byte to the last, so A, R, G, B is stored as R, G, B, A.
        if (layout == interfaces::pixel_format::argb) {
            for (std::uint32_t c = 0; c < width; ++c) {
                to[4 * c + 0] = from[4 * c + 1];
                to[4 * c + 1] = from[4 * c + 2];
                to[4 * c + 2] = from[4 * c + 3];
                to[4 * c + 3] = from[4 * c + 0];
            }
        } else {
            // Just the pixel bytes are copied; the source advances by its stride, the target by
            // row_bytes.
            std::memcpy(to, from, row_bytes);
        }
    }
    // The label has to follow the reordered bytes, or later readers would take red for alpha.
    if (layout == interfaces::pixel_format::argb)
        packed_layout = interfaces::pixel_format::rgba;
    return std::make_shared<full_image_t>(bpc8_image_t(std::move(packed), packed_layout, geometry));
}

} // namespace zvl
