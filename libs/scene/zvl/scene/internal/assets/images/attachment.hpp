#pragma once

#include "zvl/scene/internal/assets/images/image.hpp"

#include <zvl/interfaces/attachment.hpp>

#include <memory>

namespace zvl::assets {

// A colour or depth target of a render target's pass. Its texture handle
// is what materials sample; the render target hands its description to the
// pass when the attachment is added.
class attachment final : public image, public interfaces::attachment, public std::enable_shared_from_this<attachment> {
public:
    // COLOR, 0 x 0, RGBA8, CLEAR, SAVE, clear colour (0, 0, 0, 1), no
    // mipmaps, LINEAR filtering (sent to the render engine at once).
    attachment(std::string name, fxr_render_engine* engine);

    interfaces::image_type get_type() const override { return interfaces::image_type::attachment; }
    std::shared_ptr<interfaces::attachment> as_attachment() override { return shared_from_this(); }
    std::shared_ptr<interfaces::image> as_image() override { return shared_from_this(); }

    interfaces::attachment_type get_attachment_type() const override { return m_type; }
    void set_type(interfaces::attachment_type type) override { m_type = type; }
    void set_clear_color(const interfaces::vec4& color) override { m_info.clear_color = color; }
    interfaces::vec4 get_clear_color() const override { return m_info.clear_color; }
    void set_width(std::int32_t width) override { m_width = width; }
    void set_height(std::int32_t height) override { m_height = height; }
    std::int32_t get_width() const override { return m_width; }
    std::int32_t get_height() const override { return m_height; }
    void set_info(const interfaces::attachment_info& info) override { m_info = info; }
    interfaces::attachment_info get_info() const override { return m_info; }
    void set_format(interfaces::pixel_format_type format) override { m_info.format = format; }
    interfaces::pixel_format_type get_format() const override { return m_info.format; }
    void set_filtering_mode(interfaces::texture_filtering_mode mode) override;
    interfaces::texture_filtering_mode get_filtering_mode() const override { return m_filtering; }

private:
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    interfaces::attachment_type m_type = interfaces::attachment_type::color;
    interfaces::attachment_info m_info;
    interfaces::texture_filtering_mode m_filtering = interfaces::texture_filtering_mode::linear;
};

} // namespace zvl::assets
