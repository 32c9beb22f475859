#include "zvl/scene/internal/assets/images/text/font_tables.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

namespace zvl::text {

namespace {

// A table's place in the bytes; every read through it is checked against
// its own length.
struct table {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

class font_reader {
public:
    explicit font_reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    bool has(std::uint64_t at, std::uint64_t count) const
    {
        return at <= m_bytes.size() && count <= m_bytes.size() - at;
    }
    std::uint16_t u16(std::uint64_t at) const { return static_cast<std::uint16_t>(m_bytes[at] << 8 | m_bytes[at + 1]); }
    std::uint32_t u32(std::uint64_t at) const { return static_cast<std::uint32_t>(u16(at)) << 16 | u16(at + 2); }

    // The first table of the tag, as stb_truetype looks tables up.
    std::optional<table> find(const char* tag, std::uint32_t count) const
    {
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t record = 12 + 16 * static_cast<std::uint64_t>(i);
            if (std::memcmp(m_bytes.data() + record, tag, 4) == 0)
                return table{u32(record + 8), u32(record + 12)};
        }
        return std::nullopt;
    }

private:
    std::span<const std::uint8_t> m_bytes;
};

bool inside(const table& t, std::uint64_t at, std::uint64_t count) { return at <= t.length && count <= t.length - at; }

// The subtable stb_truetype picks: the last Unicode one of the list.
std::optional<std::uint64_t> unicode_subtable(const font_reader& font, const table& cmap)
{
    if (!inside(cmap, 0, 4))
        return std::nullopt;
    const std::uint32_t count = font.u16(cmap.offset + 2);
    if (!inside(cmap, 4, 8 * static_cast<std::uint64_t>(count)))
        return std::nullopt;
    std::optional<std::uint64_t> chosen;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t record = cmap.offset + 4 + 8 * static_cast<std::uint64_t>(i);
        const std::uint16_t platform = font.u16(record);
        const std::uint16_t encoding = font.u16(record + 2);
        if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10)))
            chosen = font.u32(record + 4);
    }
    return chosen;
}

// Format 4: the binary search reads where the header's search fields
// lead, so their largest reach is checked as well as every range offset.
bool segment_map_sound(const font_reader& font, const table& cmap, std::uint64_t start)
{
    if (!inside(cmap, start, 14))
        return false;
    const std::uint64_t at = cmap.offset + start;
    const std::uint32_t segments = font.u16(at + 6) >> 1;
    std::uint32_t search_range = font.u16(at + 8) >> 1;
    const std::uint32_t entry_selector = font.u16(at + 10);
    const std::uint32_t range_shift = font.u16(at + 12) >> 1;
    if (segments == 0 || !inside(cmap, start + 14, 8 * static_cast<std::uint64_t>(segments) + 2))
        return false;
    // The last segment the search can end on when every step goes up; the
    // search reads only entries before it.
    std::uint64_t reach = range_shift;
    for (std::uint32_t step = 0; step < entry_selector && search_range != 0; ++step) {
        search_range >>= 1;
        reach += search_range;
    }
    if (reach >= segments)
        return false;
    const std::uint64_t range_offsets = at + 14 + 6 * static_cast<std::uint64_t>(segments) + 2;
    for (std::uint32_t i = 0; i < segments; ++i) {
        const std::uint16_t last = font.u16(at + 14 + 2 * static_cast<std::uint64_t>(i));
        const std::uint16_t first = font.u16(at + 14 + 2 * static_cast<std::uint64_t>(segments) + 2 + 2 * i);
        const std::uint16_t offset = font.u16(range_offsets + 2 * i);
        if (offset == 0 || first > last)
            continue;
        const std::uint64_t farthest = range_offsets + 2 * i + offset + 2 * static_cast<std::uint64_t>(last - first);
        if (farthest < cmap.offset || !inside(cmap, farthest - cmap.offset, 2))
            return false;
    }
    return true;
}

bool character_map_sound(const font_reader& font, const table& cmap)
{
    const std::optional<std::uint64_t> start = unicode_subtable(font, cmap);
    if (!start || !inside(cmap, *start, 2))
        return false;
    const std::uint64_t at = cmap.offset + *start;
    switch (font.u16(at)) {
    case 0:
        return inside(cmap, *start, 6) && inside(cmap, *start, std::max<std::uint64_t>(6, font.u16(at + 2)));
    case 4:
        return segment_map_sound(font, cmap, *start);
    case 6:
        return inside(cmap, *start, 10) && inside(cmap, *start + 10, 2 * static_cast<std::uint64_t>(font.u16(at + 8)));
    case 12:
    case 13:
        return inside(cmap, *start, 16) &&
               inside(cmap, *start + 16, 12 * static_cast<std::uint64_t>(font.u32(at + 12)));
    default: // the reader stops on an assertion for every other format
        return false;
    }
}

bool glyph_locations_sound(const font_reader& font, const table& loca, const table& glyf, std::uint16_t long_offsets,
                           std::uint32_t glyphs)
{
    if (long_offsets > 1)
        return false;
    const std::uint64_t entry = long_offsets != 0 ? 4 : 2;
    if (!inside(loca, 0, entry * (static_cast<std::uint64_t>(glyphs) + 1)))
        return false;
    const auto location = [&](std::uint32_t glyph) -> std::uint64_t {
        const std::uint64_t at = loca.offset + entry * glyph;
        return long_offsets != 0 ? font.u32(at) : 2 * static_cast<std::uint64_t>(font.u16(at));
    };
    std::uint64_t previous = location(0);
    for (std::uint32_t glyph = 0; glyph < glyphs; ++glyph) {
        const std::uint64_t next = location(glyph + 1);
        // A glyph with an outline has at least its 10-byte header in glyf.
        if (next < previous || next > glyf.length || (next != previous && next - previous < 10))
            return false;
        previous = next;
    }
    return true;
}

bool kerning_sound(const font_reader& font, const table& kern)
{
    if (!inside(kern, 0, 4))
        return false;
    if (font.u16(kern.offset + 2) < 1)
        return true;
    if (!inside(kern, 0, 10))
        return false;
    if (font.u16(kern.offset + 8) != 1)
        return true;
    return inside(kern, 0, 12) && inside(kern, 18, 6 * static_cast<std::uint64_t>(font.u16(kern.offset + 10)));
}

} // namespace

bool font_tables_sound(std::span<const std::uint8_t> bytes)
{
    const font_reader font(bytes);
    if (!font.has(0, 12))
        return false;
    const std::uint32_t count = font.u16(4);
    if (!font.has(12, 16 * static_cast<std::uint64_t>(count)))
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t record = 12 + 16 * static_cast<std::uint64_t>(i);
        if (!font.has(font.u32(record + 8), font.u32(record + 12)))
            return false;
    }
    const auto cmap = font.find("cmap", count);
    const auto head = font.find("head", count);
    const auto hhea = font.find("hhea", count);
    const auto hmtx = font.find("hmtx", count);
    const auto maxp = font.find("maxp", count);
    if (!cmap || !head || !hhea || !hmtx || !maxp)
        return false;
    if (!inside(*head, 0, 54) || !inside(*hhea, 0, 36) || !inside(*maxp, 0, 6))
        return false;
    const std::uint32_t glyphs = font.u16(maxp->offset + 4);
    const std::uint32_t long_metrics = font.u16(hhea->offset + 34);
    if (long_metrics == 0 || !inside(*hmtx, 0, 4 * static_cast<std::uint64_t>(long_metrics)))
        return false;
    if (glyphs > long_metrics && !inside(*hmtx, 4 * static_cast<std::uint64_t>(long_metrics),
                                         2 * static_cast<std::uint64_t>(glyphs - long_metrics)))
        return false;
    if (!character_map_sound(font, *cmap))
        return false;
    if (const auto glyf = font.find("glyf", count)) {
        const auto loca = font.find("loca", count);
        if (!loca || !glyph_locations_sound(font, *loca, *glyf, font.u16(head->offset + 50), glyphs))
            return false;
    }
    if (const auto kern = font.find("kern", count); kern && !kerning_sound(font, *kern))
        return false;
    return true;
}

} // namespace zvl::text
