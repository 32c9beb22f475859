#pragma once

#include "zvl/scene/internal/assets/images/text/font_tables.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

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

private:
    friend class glyph_drawing;
    struct handles;

    explicit outline_face(std::unique_ptr<handles> h);

    std::unique_ptr<handles> m_handles;
    std::int32_t m_ascent = 0;
    std::int32_t m_descent = 0;
    std::int32_t m_line_gap = 0;
};

// The outline work of one text's draw, in points: once for each point of
// an outline loaded, for each point a flattening makes (or gives up on past
// the halving limit), and at every occurrence for each point placed and
// each pixel an edge handed to the rasteriser passes through. `pixels`
// counts the target pixels of the coverage spans the rasteriser handed
// over, once for each glyph that covers them.
struct outline_work {
    std::size_t loads = 0;
    std::size_t flattenings = 0;
    std::uint64_t points = 0;
    std::uint64_t pixels = 0;
};

enum class glyph_drawn { yes, unreadable, over_budget };

// Draws the glyphs of one text at one scale into one target. Every change
// of a text texture's text, font or size draws its whole text again, and a
// text repeats its glyphs: each glyph is loaded and flattened once, then
// placed, clipped and rasterised at each occurrence. The whole draw is held
// to k_work_budget points of outline work, since a few kilobytes of a
// hostile font can ask for millions of points in each glyph, and to
// k_fill_per_area times the target's area (plus k_fill_allowance) pixels
// filled, since a glyph of a few points can cover the whole target and a
// text can place it there again and again. The face and the target outlive
// the drawing.
class glyph_drawing {
public:
    // Fonts made for reading need a tenth of it or less for a thousand CJK
    // glyphs or ten thousand Latin letters on a texture 4096 pixels a side,
    // and about a third on one 16384 a side. One glyph of 15,000 curves
    // that cross the target takes from an eighth of it on a texture 8
    // pixels a side to all of it from 1024 x 256 up, so a text repeating
    // it costs a few times drawing it once.
    static constexpr std::uint64_t k_work_budget = std::uint64_t{1} << 24;
    // The pixels one draw may fill: k_fill_per_area times the target's
    // area, and k_fill_allowance more for small targets, where the edges of
    // many tiny glyphs share pixels. Texts of fonts made for reading fill
    // less than the area once on targets of a few hundred pixels a side and
    // up: a hundred lines of a hundred letters a seventh of it, lines of
    // monospaced full blocks nine tenths, letters under thirty combining
    // marks each two fifths; on a target 64 pixels a side, where glyphs are
    // a pixel or two, thousands of words fill three times its area. A glyph
    // that covers the target, repeated, is refused after eight fills of it,
    // about as long as a hundred lines of a hundred letters take to draw.
    static constexpr std::uint64_t k_fill_per_area = 8;
    static constexpr std::uint64_t k_fill_allowance = std::uint64_t{1} << 20;

    // `scale` in pixels per font unit; `target` holds width x height
    // coverage bytes, rows top to bottom.
    glyph_drawing(const outline_face& face, float scale, std::span<std::uint8_t> target, std::int32_t width,
                  std::int32_t height);
    ~glyph_drawing();
    glyph_drawing(const glyph_drawing&) = delete;
    glyph_drawing& operator=(const glyph_drawing&) = delete;

    // Whether this drawing holds the glyph loaded.
    bool loaded(std::uint32_t glyph) const { return m_glyphs.contains(glyph); }

    // Adds the glyph's anti-aliased coverage into the target, its origin
    // at column pen_x of row baseline, saturating at 255. The glyph's pixel
    // box runs from floor(x0 s), floor(-y1 s) to ceil(x1 s), ceil(-y0 s)
    // around that origin for the box `header` (TrueType glyphs' own, read
    // at the glyph's first draw) or else the outline's control box, and
    // clips the coverage as the target's edges do. Curves are flattened to
    // lines deviating at most 0.35 pixel unless that takes more points than
    // the rasteriser holds. Nothing is added when FreeType cannot read the
    // outline or the work would pass the budget; once the pixels filled
    // pass the fill budget, nothing more is added, and this draw and every
    // later one are over budget.
    glyph_drawn draw(std::uint32_t glyph, const std::optional<glyph_box>& header, std::int64_t pen_x,
                     std::int64_t baseline);

    const outline_work& work() const { return m_work; }

private:
    struct outline;
    struct flat_outline;
    struct buffers;

    std::unique_ptr<outline> load(std::uint32_t glyph, const std::optional<glyph_box>& header);
    const flat_outline* flattened(outline& glyph, std::size_t attempt);
    // Adds the points to the work; false once it passes the budget.
    bool spend(std::uint64_t points);
    bool over_budget() const { return m_work.points > k_work_budget || m_work.pixels > m_fill_budget; }

    const outline_face& m_face;
    float m_scale;
    std::span<std::uint8_t> m_target;
    std::int32_t m_width;
    std::int32_t m_height;
    outline_work m_work;
    std::uint64_t m_fill_budget;
    std::unordered_map<std::uint32_t, std::unique_ptr<outline>> m_glyphs;
    // The bytes of the outlines and flattenings m_glyphs holds.
    std::size_t m_cached_bytes = 0;
    std::unique_ptr<buffers> m_buffers;
};

} // namespace zvl::text
