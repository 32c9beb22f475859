#pragma once

#include "zvl/scene/internal/assets/images/text/glyph_outlines.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zvl::text {

// The codepoint at `position` of UTF-8 text, moving `position` past it.
// Continuation bytes give their low six bits whatever their high bits are;
// a sequence cut off by the end gives 0 and moves to the end; a stray
// continuation byte or 0xF8 to 0xFF gives 0 and skips four bytes (at most
// to the end).
std::uint32_t next_codepoint(std::string_view text, std::size_t& position);

// One line of laid-out text: its bytes and its width in font units. A
// line feed or the space a line breaks at belongs to no line.
struct text_line {
    std::size_t begin;
    std::size_t end;
    std::int32_t width;

    bool operator==(const text_line&) const = default;
};

// Lines of at most `allowed` lines' height each, all of them fitting the
// width at that scale.
struct text_layout {
    std::vector<text_line> lines;
    std::int32_t allowed = 0;
    float scale = 0.f;
};

// The layout render_text draws: from as many lines as the text has line
// feeds plus one, one more line allowed after each pass that does not
// fit. Fonts fail as in render_text; the text is not empty.
text_layout lay_out_text(std::span<const std::uint8_t> font, std::string_view text, std::int32_t width,
                         std::int32_t height);
// One pass of that layout; empty when the text needs more lines.
std::optional<std::vector<text_line>> lay_out_text_pass(std::span<const std::uint8_t> font, std::string_view text,
                                                        std::int32_t width, std::int32_t height, std::int32_t allowed);

// Draws UTF-8 text into `target`, width x height coverage bytes (0 empty,
// 255 covered), rows top to bottom: the text is word-wrapped into lines
// that together fill the height, each centred (alignment 0), right-aligned
// (> 0) or left-aligned (< 0) with half a space of margin. Overlapping
// glyphs add up to 255 at most; glyphs past an edge are clipped. The
// target is cleared first; an empty text leaves it so without reading the
// font. A font that fails its checks or that the outline reader cannot open
// throws std::runtime_error "stbtt_InitFont failed"; a glyph whose outline
// cannot be read throws std::runtime_error naming the glyph, and glyphs
// whose outlines together take more than glyph_drawing::k_work_budget
// points of work or fill more pixels than glyph_drawing's fill budget for
// the target throw std::runtime_error "the glyph outlines of the text take
// too much work to draw", each with what was drawn before left in the
// target. `target` holds at least width x height bytes; both sides are
// positive. Returns the outline work the draw took.
outline_work render_text(std::span<const std::uint8_t> font, std::string_view text, std::span<std::uint8_t> target,
                         std::int32_t width, std::int32_t height, int alignment);

} // namespace zvl::text
