/*
 * Keeps a single-channel texture showing a text, redrawn on the CPU and uploaded whole whenever
 * its text, font or size changes. Each setter drops a value equal to the stored one, stores the
 * new one and calls render(), which does nothing until both sides and the font bytes are there.
 * The setters can therefore come in any order, and each change after that costs a full layout,
 * draw and upload.
 */
#include "zvl/scene/internal/assets/images/text_texture.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/internal/assets/gpu_limits.hpp"
#include "zvl/scene/internal/assets/images/text/text_rendering.hpp"
#include "zvl/scene/internal/assets/resource.hpp"
#include "zvl/scene/internal/io/effect_file.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/textures/texture_upload.hpp"
#include "zvl/scene/fxr_render_engine.hpp"

#include <zvl/utils/errors.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <algorithm>
#include <stdexcept>

namespace zvl::assets {

namespace {

namespace errors = scene_errors::text_texture;
constexpr resource_errors k_load_errors{errors::k_source, errors::k_no_resource_line, errors::k_no_resource,
                                        errors::k_wrong_resource_line, errors::k_wrong_resource};

// Sizes come from scripts and configurations: held to the GPU's largest
// side, the width then kept a multiple of 4 (rows of R8 pixels stay
// aligned) without passing that side.
std::int32_t bounded_side(std::int32_t requested, bool multiple_of_4)
{
    // At least 4, so that stepping down by 4 below still leaves a positive width.
    const std::int32_t limit = std::max(current_gpu_limits().max_texture_size, 4);
    std::int32_t side = std::min(requested, limit);
    if (multiple_of_4) {
        side = (side + 3) / 4 * 4;
        // Rounding up can pass a limit that is no multiple of 4: with a limit of 4098, 4097
        // becomes 4100, then 4096.
        if (side > limit)
            side -= 4;
    }
    return side;
}

} // namespace

text_texture::text_texture(std::string name, fxr_render_engine* engine, const resource_context& context)
    : image(std::move(name), engine, true), m_resource_context(context)
{}

void text_texture::set_width(std::int32_t width)
{
    // The request, not the rounded value, is compared: 6 after 8 draws 8
    // again.
    if (width <= 0 || width == m_width)
        return;
    m_width = bounded_side(width, true);
    render();
}

void text_texture::set_height(std::int32_t height)
{
    // Compared with the bounded height, so repeating a request above the limit draws again.
    if (height <= 0 || height == m_height)
        return;
    m_height = bounded_side(height, false);
    render();
}

void text_texture::set_text(const std::string& text)
{
    if (text == m_text)
        return;
    m_text = text;
    render();
}

void text_texture::set_font(const std::string& path)
{
    if (path == m_font)
        return;
    m_font = path;
    const Url resolved = io::find_effect_file(m_resource_context, path);
    m_font_data = scoped_singleton<resource_manager>::instance().read_resource(resolved.to_string());
    render();
}

// Takes font bytes already loaded, where set_font reads them itself. Both record the path in
// m_font, so a path equal to the current one is skipped whichever way it came, even if the bytes
// differ.
void text_texture::load_resource(const std::shared_ptr<interfaces::resource>& resource)
{
    const auto& bytes = resource_of_kind<std::vector<std::uint8_t>>(resource.get(), k_load_errors);
    const std::string path = resource->path();
    if (path == m_font)
        return;
    m_font = path;
    m_font_data = bytes.value();
    render();
}

void text_texture::render()
{
    // An empty text is not held back: it uploads an all-zero texture, which clears the text shown
    // before.
    if (m_width == 0 || m_height == 0 || m_font_data.empty())
        return;
    // One byte a pixel: refused before the pixels are drawn.
    const std::size_t bytes = static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height);
    render_engine()->check_texture_bytes(static_cast<std::uint32_t>(get_texture_handle()), bytes, get_name());
    std::vector<std::uint8_t> pixels(bytes);
    // Alignment 0 centres each line. A font or glyph that cannot be read throws here, before the
    // upload, so the engine is not handed a half-drawn text.
    text::render_text(m_font_data, m_text, pixels, m_width, m_height, 0);
    texture_upload upload;
    upload.name = get_name();
    upload.width = static_cast<std::uint32_t>(m_width);
    upload.height = static_cast<std::uint32_t>(m_height);
    upload.format = static_cast<std::uint32_t>(interfaces::pixel_format_type::r8);
    upload.filtering = static_cast<std::int32_t>(interfaces::texture_filtering_mode::point);
    // The engine copies the pixels before update_texture returns.
    upload.data = data_t::create_non_owning(pixels.data(), pixels.size());
    render_engine()->update_texture(static_cast<std::uint32_t>(get_texture_handle()), upload);
}

} // namespace zvl::assets
