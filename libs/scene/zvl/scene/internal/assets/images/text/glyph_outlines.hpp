#pragma once

#include "zvl/scene/internal/assets/images/text/font_tables.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace zvl::text {

// A font's character map, metrics and glyph outlines, read with FreeType,
// which is made for untrusted fonts. The bytes must outlive the face.
class outline_face {
public:
    // Nothing when FreeType cannot open the bytes as one TrueType or CFF
    // font with a Unicode character map (the last one the font lists of
    // platform 0, or platform 3 with encoding 1 or 10).
    static std::unique_ptr<outline_face> open(std::span<const std::uint8_t> font);
    ~outline_face();
    outline_face(const outline_face&) = delete;
    outline_face& operator=(const outline_face&) = delete;

    // The glyph of a codepoint, 0 (the missing-glyph outline) when the map
    // has none.
    std::uint32_t glyph(std::uint32_t codepoint) const;
    // The advance width in font units.
    std::int32_t advance(std::uint32_t glyph) const;
    // From hhea, in font units.
    std::int32_t ascent() const { return m_ascent; }
    std::int32_t descent() const { return m_descent; }
    std::int32_t line_gap() const { return m_line_gap; }

    // Adds the glyph's anti-aliased coverage at `scale` pixels per font unit
    // in x and y into `target` (width x height bytes, rows top to bottom),
    // its origin at column pen_x of row baseline, saturating at 255. The
    // glyph's pixel box runs from floor(x0 s), floor(-y1 s) to ceil(x1 s),
    // ceil(-y0 s) around that origin for the box `header` (TrueType glyphs'
    // own) or else the outline's control box, and clips the coverage as the
    // target's edges do. Curves are flattened to lines deviating at most
    // 0.35 pixel, as stb_truetype flattens them, unless that takes more
    // points than the rasteriser holds. False when FreeType cannot read the
    // outline.
    bool draw(std::uint32_t glyph, const std::optional<glyph_box>& header, float scale, std::int64_t pen_x,
              std::int64_t baseline, std::span<std::uint8_t> target, std::int32_t width, std::int32_t height) const;

private:
    struct handles;

    explicit outline_face(std::unique_ptr<handles> h);

    std::unique_ptr<handles> m_handles;
    std::int32_t m_ascent = 0;
    std::int32_t m_descent = 0;
    std::int32_t m_line_gap = 0;
};

} // namespace zvl::text
