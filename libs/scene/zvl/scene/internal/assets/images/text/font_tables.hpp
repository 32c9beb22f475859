#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zvl::text {

// Whether a font at offset 0 of the bytes has the tables a text texture
// reads and every offset those tables hold stays inside the bytes: the
// table directory (no table overlapping it), head, hhea, maxp and hmtx, the
// Unicode character map the text is looked up in, loca against glyf (or a
// CFF table where glyf is missing) and the pair list of a kern table. Font
// files come from effect content, so nothing of them is believed before
// this says yes. Outlines are left to the outline reader; GPOS is read by
// font_tables below, which checks each read on its own.
bool font_tables_sound(std::span<const std::uint8_t> font);

// The bytes of one component record of a composite glyph, from its flags:
// flags and glyph index, arguments as words or bytes, then a uniform scale,
// an x and y scale, or a two-by-two matrix.
constexpr std::size_t composite_record_size(std::uint16_t flags)
{
    return 4 + ((flags & 0x1) != 0 ? 4 : 2) +
           ((flags & 0x8) != 0    ? 2
            : (flags & 0x40) != 0 ? 4
            : (flags & 0x80) != 0 ? 8
                                  : 0);
}

// A glyph's box in font units, y up.
struct glyph_box {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;

    bool operator==(const glyph_box&) const = default;
};

// The font's own tables that the layout reads beside the outlines: glyph
// headers and kerning. Built on bytes that font_tables_sound accepted and
// that outlive it; every read is still checked against the table it falls
// in, so an inner offset that points outside its table reads as no entry.
class font_tables {
public:
    explicit font_tables(std::span<const std::uint8_t> font);

    // Whether the font has a kern or a GPOS table; without one no pair is
    // kerned.
    bool kerned() const { return m_gpos || m_kern; }
    // The pair's kerning in font units. With a GPOS table only its pair
    // adjustments count, and only those whose first value record is an x
    // advance alone; otherwise the first subtable of kern, when it is
    // horizontal. The first subtable that covers the first glyph decides.
    std::int32_t kerning(std::uint32_t first, std::uint32_t second) const;

    // The box a TrueType glyph's header states, which is where its bitmap
    // is clipped; nothing for an empty glyph or a font without glyf.
    std::optional<glyph_box> header_box(std::uint32_t glyph) const;

    // Whether the glyph's composite tree stays within k_component_budget
    // component loads. Components may share and nest components, so a few
    // hundred bytes can ask for billions of loads, or for themselves.
    bool components_bounded(std::uint32_t glyph) const;

    static constexpr std::size_t k_component_budget = 4096;

private:
    struct table {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };

    std::int32_t gpos_kerning(std::uint32_t first, std::uint32_t second) const;
    std::int32_t kern_kerning(std::uint32_t first, std::uint32_t second) const;
    // The glyph's bytes in glyf: its offset from the table start and its
    // length; nothing when the glyph is empty or out of range.
    std::optional<table> glyph_extent(std::uint32_t glyph) const;

    std::span<const std::uint8_t> m_font;
    std::optional<table> m_gpos;
    std::optional<table> m_kern;
    std::optional<table> m_glyf;
    std::optional<table> m_loca;
    bool m_long_offsets = false;
    std::uint32_t m_glyphs = 0;
    // Offsets in GPOS of the distinct pair adjustment subtables, in lookup
    // order; a subtable listed twice can only answer as it did the first
    // time.
    std::vector<std::uint64_t> m_pair_subtables;
};

} // namespace zvl::text
