#pragma once

#include "zvl/scene/internal/assets/images/image.hpp"

#include <zvl/interfaces/text_texture.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zvl {

class resource_context;

namespace assets {

// Text drawn with a font of the effect into an R8 texture. Every change of
// text, font or size redraws synchronously once all three are set; nothing
// is kept between redraws but the font's bytes. Render thread.
class text_texture final : public image,
                           public interfaces::text_texture,
                           public std::enable_shared_from_this<text_texture> {
public:
    // The context must outlive the texture.
    text_texture(std::string name, fxr_render_engine* engine, const resource_context& context);

    interfaces::image_type get_type() const override { return interfaces::image_type::text_texture; }
    std::shared_ptr<interfaces::text_texture> as_text_texture() override { return shared_from_this(); }
    std::shared_ptr<interfaces::image> as_image() override { return shared_from_this(); }

    void load_resource(const std::shared_ptr<interfaces::resource>& resource) override;
    std::int32_t get_width() const override { return m_width; }
    std::int32_t get_height() const override { return m_height; }
    void set_width(std::int32_t width) override;
    void set_height(std::int32_t height) override;
    void set_text(const std::string& text) override;
    std::string get_text() const override { return m_text; }
    void set_font(const std::string& path) override;
    std::string get_font() const override { return m_font; }

private:
    void render();

    const resource_context& m_resource_context;
    std::int32_t m_width = 0; // a multiple of 4 once set
    std::int32_t m_height = 0;
    std::string m_text;
    std::string m_font;
    std::vector<std::uint8_t> m_font_data;
};

} // namespace assets
} // namespace zvl
