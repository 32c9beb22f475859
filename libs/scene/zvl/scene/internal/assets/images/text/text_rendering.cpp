#include "zvl/scene/internal/assets/images/text/text_rendering.hpp"

#include "zvl/scene/internal/assets/images/text/font_tables.hpp"
#include "zvl/scene/internal/assets/images/text/glyph_outlines.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace zvl::text {

namespace {

constexpr const char* k_init_failed = "stbtt_InitFont failed";

// Adding this before truncating rounds to the nearest integer with halves
// going down.
constexpr float k_round = 0.49999997f;

// A pen this far outside the texture, in pixels, puts no glyph on it: no
// glyph reaches back half as far at any scale a font can ask for.
constexpr float k_max_pen = 1 << 30;

constexpr const char* k_too_much_work = "the glyph outlines of the text take too much work to draw";

std::runtime_error unreadable_glyph(std::uint32_t glyph)
{
    return std::runtime_error("glyph " + std::to_string(glyph) + " of the font cannot be read");
}

// A font as the text is laid out and drawn with: the tables checked first,
// then the character map, metrics and outlines read with FreeType, and
// kerning and glyph boxes from the font's own tables.
class font_face {
public:
    explicit font_face(std::span<const std::uint8_t> bytes)
        : m_outlines(font_tables_sound(bytes) ? outline_face::open(bytes) : nullptr), m_tables(bytes)
    {
        if (!m_outlines)
            throw std::runtime_error(k_init_failed);
        m_ascent = m_outlines->ascent();
        m_line_height = m_outlines->ascent() - m_outlines->descent() + m_outlines->line_gap();
        // Without a positive line height no scale fits the lines.
        if (m_line_height <= 0)
            throw std::runtime_error(k_init_failed);
        m_space = advance(glyph(U' '));
    }

    // A codepoint the font does not map draws the missing-glyph outline.
    std::uint32_t glyph(std::uint32_t codepoint) const { return m_outlines->glyph(codepoint); }
    std::int32_t advance(std::uint32_t glyph) const { return m_outlines->advance(glyph); }
    // Every pass of the layout measures the same pairs again.
    std::int32_t kerning(std::uint32_t first, std::uint32_t second) const
    {
        if (!m_tables.kerned())
            return 0;
        const std::uint64_t pair = static_cast<std::uint64_t>(first) << 32 | second;
        const auto known = m_kerning.find(pair);
        if (known != m_kerning.end())
            return known->second;
        return m_kerning[pair] = m_tables.kerning(first, second);
    }

    const outline_face& outlines() const { return *m_outlines; }

    // A glyph's components are checked before its first load only.
    void draw(glyph_drawing& drawing, std::uint32_t glyph, std::int64_t pen_x, std::int64_t baseline) const
    {
        const glyph_drawn drawn = drawing.loaded(glyph) || m_tables.components_bounded(glyph)
                                      ? drawing.draw(glyph, m_tables.header_box(glyph), pen_x, baseline)
                                      : glyph_drawn::unreadable;
        if (drawn == glyph_drawn::unreadable)
            throw unreadable_glyph(glyph);
        if (drawn == glyph_drawn::over_budget)
            throw std::runtime_error(k_too_much_work);
    }

    std::int32_t ascent() const { return m_ascent; }
    std::int32_t line_height() const { return m_line_height; }
    std::int32_t space() const { return m_space; }

private:
    std::unique_ptr<outline_face> m_outlines;
    font_tables m_tables;
    std::int32_t m_ascent = 0;
    std::int32_t m_line_height = 0;
    std::int32_t m_space = 0;
    mutable std::unordered_map<std::uint64_t, std::int32_t> m_kerning;
};

// One pass with at most `allowed` lines; false when the text needs more.
bool lay_out_pass(const font_face& font, std::string_view text, std::int32_t width, std::int32_t height,
                  std::int32_t allowed, text_layout& out)
{
    out.lines.clear();
    out.scale =
        static_cast<float>(height) / static_cast<float>(static_cast<std::int64_t>(allowed) * font.line_height());
    // Far more lines than the text holds make the room per line larger
    // than an int; such a line never overflows.
    const float room = static_cast<float>(width) / out.scale;
    const std::int32_t max_width = room >= static_cast<float>(INT_MAX) ? INT_MAX - std::max(font.space(), 0)
                                                                       : static_cast<std::int32_t>(room) - font.space();

    text_line current{0, 0, 0};
    std::size_t break_at = 0;
    std::int32_t width_before_break = 0;
    bool has_break = false;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t next = position;
        const std::uint32_t c = next_codepoint(text, next);
        if (c == U'\n') {
            if (out.lines.size() + 1 >= static_cast<std::size_t>(allowed))
                return false;
            current.end = position;
            out.lines.push_back(current);
            current = {next, 0, 0};
            has_break = false;
            position = next;
            continue;
        }
        if (c == U' ') {
            break_at = position;
            width_before_break = current.width;
            has_break = true;
        }
        const std::uint32_t g = font.glyph(c);
        const std::int64_t widened = static_cast<std::int64_t>(current.width) + font.advance(g);
        if (widened <= max_width) {
            current.width = static_cast<std::int32_t>(widened);
        } else if (out.lines.size() + 1 >= static_cast<std::size_t>(allowed)) {
            return false;
        } else if (has_break) {
            // The space gives way to the break; what follows it is measured
            // again on the new line.
            out.lines.push_back({current.begin, break_at, width_before_break});
            current = {break_at + 1, 0, 0};
            has_break = false;
            position = break_at + 1;
            continue;
        } else {
            current.end = position;
            out.lines.push_back(current);
            current = {position, 0, font.advance(g)};
        }
        if (next < text.size()) {
            std::size_t after = next;
            const std::int64_t kerned =
                static_cast<std::int64_t>(current.width) + font.kerning(g, font.glyph(next_codepoint(text, after)));
            current.width = static_cast<std::int32_t>(std::clamp<std::int64_t>(kerned, INT_MIN, INT_MAX));
        }
        position = next;
    }
    current.end = text.size();
    out.lines.push_back(current);
    return true;
}

text_layout lay_out(const font_face& font, std::string_view text, std::int32_t width, std::int32_t height)
{
    text_layout result;
    result.allowed = static_cast<std::int32_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    // Every pass that fails allows one more line; once there are more lines
    // than codepoints no pass can fail.
    while (!lay_out_pass(font, text, width, height, result.allowed, result))
        ++result.allowed;
    return result;
}

} // namespace

std::uint32_t next_codepoint(std::string_view text, std::size_t& position)
{
    const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(text[at]); };
    const std::uint8_t lead = byte(position);
    std::size_t continuations = 0;
    std::uint32_t codepoint = 0;
    if (lead < 0x80) {
        ++position;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        continuations = 1;
        codepoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        continuations = 2;
        codepoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        continuations = 3;
        codepoint = lead & 0x07;
    } else {
        position += std::min<std::size_t>(4, text.size() - position);
        return 0;
    }
    if (text.size() - position <= continuations) {
        position = text.size();
        return 0;
    }
    for (std::size_t i = 1; i <= continuations; ++i)
        codepoint = codepoint << 6 | (byte(position + i) & 0x3F);
    position += continuations + 1;
    return codepoint;
}

text_layout lay_out_text(std::span<const std::uint8_t> font, std::string_view text, std::int32_t width,
                         std::int32_t height)
{
    return lay_out(font_face(font), text, width, height);
}

std::optional<std::vector<text_line>> lay_out_text_pass(std::span<const std::uint8_t> font, std::string_view text,
                                                        std::int32_t width, std::int32_t height, std::int32_t allowed)
{
    text_layout result;
    if (!lay_out_pass(font_face(font), text, width, height, allowed, result))
        return std::nullopt;
    return std::move(result.lines);
}

outline_work render_text(std::span<const std::uint8_t> font_bytes, std::string_view text,
                         std::span<std::uint8_t> target, std::int32_t width, std::int32_t height, int alignment)
{
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::fill_n(target.begin(), size, std::uint8_t{0});
    if (text.empty())
        return {};
    const font_face font(font_bytes);
    const text_layout laid = lay_out(font, text, width, height);
    const float s = laid.scale;
    glyph_drawing drawing(font.outlines(), s, target, width, height);
    const std::int32_t line_height = font.line_height();
    const auto step = static_cast<std::int32_t>(static_cast<float>(line_height) * s + k_round);
    const auto lines = static_cast<std::int64_t>(laid.lines.size());
    std::int64_t baseline =
        static_cast<std::int32_t>((static_cast<float>(height) - static_cast<float>(lines * line_height) * s) * 0.5f +
                                  static_cast<float>(font.ascent()) * s);
    const float space = static_cast<float>(font.space());
    for (const text_line& l : laid.lines) {
        const float line_width = static_cast<float>(l.width);
        float x = alignment == 0  ? (static_cast<float>(width) - line_width * s) * 0.5f
                  : alignment > 0 ? static_cast<float>(width) - (space * 0.5f + line_width) * s
                                  : space * 0.5f * s;
        std::size_t position = l.begin;
        while (position < l.end) {
            const std::uint32_t g = font.glyph(next_codepoint(text, position));
            if (s != 0.f && std::abs(x) < k_max_pen)
                font.draw(drawing, g, static_cast<std::int64_t>(x), baseline);
            x += static_cast<float>(font.advance(g)) * s;
            if (position < l.end) {
                std::size_t after = position;
                x += static_cast<float>(font.kerning(g, font.glyph(next_codepoint(text, after)))) * s;
            }
        }
        baseline += step;
    }
    return drawing.work();
}

} // namespace zvl::text
