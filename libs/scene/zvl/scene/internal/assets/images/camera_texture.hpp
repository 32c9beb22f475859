#pragma once

#include "zvl/scene/internal/assets/images/image.hpp"

#include <zvl/interfaces/camera_texture.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace zvl {

class full_image_t;

namespace assets {

// Uploads one plane of the newest camera image of each drawn frame: Y, U
// or V of I420, Y or the U,V pairs of NV12, or the whole interleaved 8-bit
// picture (channel order as stored). Chroma planes are half the size,
// rounded up. Render thread.
class camera_texture final : public image,
                             public interfaces::camera_texture,
                             public std::enable_shared_from_this<camera_texture> {
public:
    // Shows the Y plane until set_format says otherwise.
    camera_texture(std::string name, fxr_render_engine* engine);

    interfaces::image_type get_type() const override { return interfaces::image_type::camera_texture; }
    std::shared_ptr<interfaces::camera_texture> as_camera_texture() override { return shared_from_this(); }
    std::shared_ptr<interfaces::image> as_image() override { return shared_from_this(); }

    interfaces::camera_texture_format get_format() const override { return m_format; }
    void set_format(interfaces::camera_texture_format format) override { m_format = format; }

    // Throws std::runtime_error "Unsupported image type" for a camera image
    // that is neither YUV nor interleaved; the texture keeps its contents.
    void update(const frame_data& frame) override;

private:
    struct plane_view {
        const std::uint8_t* pixels;
        std::uint32_t width;
        std::uint32_t height;
        std::uint32_t bytes_per_pixel;
        std::int32_t bytes_per_row;
        std::uint32_t format;
    };

    void upload_yuv(const full_image_t& camera);
    void upload_bpc8(const full_image_t& camera);
    void upload_plane(const plane_view& plane);
    void upload_placeholder();

    interfaces::camera_texture_format m_format = interfaces::camera_texture_format::y;
    // Rows of a plane with padded rows, packed for the upload; reused.
    std::vector<std::uint8_t> m_packed;
};

} // namespace assets
} // namespace zvl
