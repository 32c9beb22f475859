#include "zvl/scene/internal/assets/images/text/font_tables.hpp"

#include <algorithm>
#include <compare>
#include <cstring>
#include <optional>
#include <unordered_set>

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

// The forms a single font starts with. A collection or a compressed
// wrapper would have the outline reader open other tables than the ones
// checked here.
bool single_font(std::uint32_t version)
{
    return version == 0x00010000 || version == 0x4F54544F /* OTTO */ || version == 0x74727565 /* true */;
}

} // namespace

bool font_tables_sound(std::span<const std::uint8_t> bytes)
{
    const font_reader font(bytes);
    if (!font.has(0, 12) || !single_font(font.u32(0)))
        return false;
    const std::uint32_t count = font.u16(4);
    const std::uint64_t directory_end = 12 + 16 * static_cast<std::uint64_t>(count);
    if (!font.has(12, directory_end - 12))
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t record = 12 + 16 * static_cast<std::uint64_t>(i);
        // A table inside the directory is no table: readers that take
        // offset 0 for a missing table would disagree about it.
        if (font.u32(record + 8) < directory_end || !font.has(font.u32(record + 8), font.u32(record + 12)))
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
    } else if (!font.find("CFF ", count)) {
        return false;
    }
    if (const auto kern = font.find("kern", count); kern && !kerning_sound(font, *kern))
        return false;
    return true;
}

namespace {

// Reads inside one table of the font. A read that would leave the table
// gives 0 and marks the reader failed, so a caller checks once after a
// walk instead of before every read.
class table_reader {
public:
    table_reader(std::span<const std::uint8_t> font, std::uint64_t offset, std::uint64_t length)
        : m_font(font), m_offset(offset), m_length(length)
    {}

    std::uint16_t u16(std::uint64_t at) const
    {
        if (at > m_length || 2 > m_length - at) {
            m_failed = true;
            return 0;
        }
        return static_cast<std::uint16_t>(m_font[m_offset + at] << 8 | m_font[m_offset + at + 1]);
    }
    std::int16_t s16(std::uint64_t at) const { return static_cast<std::int16_t>(u16(at)); }
    std::uint32_t u32(std::uint64_t at) const { return static_cast<std::uint32_t>(u16(at)) << 16 | u16(at + 2); }
    bool failed() const { return m_failed; }

private:
    std::span<const std::uint8_t> m_font;
    std::uint64_t m_offset;
    std::uint64_t m_length;
    mutable bool m_failed = false;
};

// Binary search of `count` records sorted by key: `order(i)` tells where
// the sought key stands against record i. The index of the record that
// holds it, or nothing; a read outside the table ends the search.
template <typename Order>
std::optional<std::uint64_t> search(const table_reader& table, std::uint64_t count, Order order)
{
    std::int64_t low = 0;
    std::int64_t high = static_cast<std::int64_t>(count) - 1;
    while (low <= high && !table.failed()) {
        const std::int64_t middle = (low + high) >> 1;
        const std::strong_ordering where = order(static_cast<std::uint64_t>(middle));
        if (where < 0)
            high = middle - 1;
        else if (where > 0)
            low = middle + 1;
        else
            return static_cast<std::uint64_t>(middle);
    }
    return std::nullopt;
}

// The offset of the record that holds the glyph among `count` range records
// (first glyph, last glyph, a value) sorted by glyph, starting at `ranges`.
std::optional<std::uint64_t> find_range(const table_reader& gpos, std::uint64_t ranges, std::uint64_t count,
                                        std::uint32_t glyph)
{
    const auto range = [&](std::uint64_t i) { return ranges + 6 * i; };
    const auto found = search(gpos, count, [&](std::uint64_t i) {
        if (glyph < gpos.u16(range(i)))
            return std::strong_ordering::less;
        return glyph > gpos.u16(range(i) + 2) ? std::strong_ordering::greater : std::strong_ordering::equal;
    });
    return found ? std::optional(range(*found)) : std::nullopt;
}

// The index of the glyph in a coverage table, or -1.
std::int64_t coverage_index(const table_reader& gpos, std::uint64_t coverage, std::uint32_t glyph)
{
    const std::uint16_t format = gpos.u16(coverage);
    const std::uint16_t count = gpos.u16(coverage + 2);
    if (format == 1) {
        const auto found = search(
            gpos, count, [&](std::uint64_t i) { return glyph <=> std::uint32_t{gpos.u16(coverage + 4 + 2 * i)}; });
        return found ? static_cast<std::int64_t>(*found) : -1;
    }
    if (format != 2)
        return -1;
    const auto range = find_range(gpos, coverage + 4, count, glyph);
    if (!range)
        return -1;
    return static_cast<std::int64_t>(gpos.u16(*range + 4)) + glyph - gpos.u16(*range);
}

// The glyph's class in a class definition table: 0 when the table does not
// list it, -1 for a format the reader does not know.
std::int64_t glyph_class(const table_reader& gpos, std::uint64_t definition, std::uint32_t glyph)
{
    const std::uint16_t format = gpos.u16(definition);
    if (format == 1) {
        const std::uint32_t first = gpos.u16(definition + 2);
        if (glyph >= first && glyph < first + gpos.u16(definition + 4))
            return gpos.u16(definition + 6 + 2 * static_cast<std::uint64_t>(glyph - first));
        return 0;
    }
    if (format != 2)
        return -1;
    const auto range = find_range(gpos, definition + 4, gpos.u16(definition + 2), glyph);
    return range ? gpos.u16(*range + 4) : 0;
}

// Value formats whose first record is an x advance and whose second is
// empty: the only pair adjustments that move the pen by themselves.
bool advance_only(const table_reader& gpos, std::uint64_t subtable)
{
    return gpos.u16(subtable + 4) == 4 && gpos.u16(subtable + 6) == 0;
}

// More lookup entries than any font's kerning needs; a table asking for more
// reads as having no kerning rather than costing a pass over all of them
// for every pair of every layout.
constexpr std::size_t k_gpos_entry_budget = 1 << 16;
constexpr std::size_t k_pair_subtable_budget = 4096;

} // namespace

font_tables::font_tables(std::span<const std::uint8_t> font) : m_font(font)
{
    const font_reader reader(font);
    if (!reader.has(0, 12))
        return;
    const std::uint32_t count = reader.u16(4);
    if (!reader.has(12, 16 * static_cast<std::uint64_t>(count)))
        return;
    const auto find = [&](const char* tag) -> std::optional<table> {
        const auto found = reader.find(tag, count);
        if (!found || !reader.has(found->offset, found->length))
            return std::nullopt;
        return table{found->offset, found->length};
    };
    m_gpos = find("GPOS");
    m_kern = find("kern");
    m_glyf = find("glyf");
    m_loca = find("loca");
    if (const auto head = find("head"))
        m_long_offsets = table_reader(font, head->offset, head->length).u16(50) == 1;
    if (const auto maxp = find("maxp"))
        m_glyphs = table_reader(font, maxp->offset, maxp->length).u16(4);
    if (!m_gpos)
        return;

    const table_reader gpos(font, m_gpos->offset, m_gpos->length);
    if (gpos.u16(0) != 1 || gpos.u16(2) != 0)
        return;
    const std::uint64_t list = gpos.u16(8);
    const std::uint32_t lookups = gpos.u16(list);
    std::unordered_set<std::uint64_t> seen_lookups;
    std::unordered_set<std::uint64_t> seen_subtables;
    std::size_t entries = 0;
    for (std::uint32_t i = 0; i < lookups && !gpos.failed(); ++i) {
        const std::uint64_t lookup = list + gpos.u16(list + 2 + 2 * static_cast<std::uint64_t>(i));
        if (gpos.u16(lookup) != 2 || !seen_lookups.insert(lookup).second)
            continue;
        const std::uint32_t subtables = gpos.u16(lookup + 4);
        for (std::uint32_t k = 0; k < subtables; ++k) {
            const std::uint64_t subtable = lookup + gpos.u16(lookup + 6 + 2 * static_cast<std::uint64_t>(k));
            if (++entries > k_gpos_entry_budget || m_pair_subtables.size() >= k_pair_subtable_budget) {
                m_pair_subtables.clear();
                return;
            }
            if (seen_subtables.insert(subtable).second)
                m_pair_subtables.push_back(subtable);
        }
    }
    if (gpos.failed())
        m_pair_subtables.clear();
}

std::int32_t font_tables::kerning(std::uint32_t first, std::uint32_t second) const
{
    if (m_gpos)
        return gpos_kerning(first, second);
    if (m_kern)
        return kern_kerning(first, second);
    return 0;
}

std::int32_t font_tables::gpos_kerning(std::uint32_t first, std::uint32_t second) const
{
    const table_reader gpos(m_font, m_gpos->offset, m_gpos->length);
    // A read outside the table answers "no kerning" for the pair, whatever
    // it had found before.
    const auto answer = [&](std::int32_t value) { return gpos.failed() ? 0 : value; };
    for (const std::uint64_t subtable : m_pair_subtables) {
        const std::uint16_t format = gpos.u16(subtable);
        const std::int64_t covered = coverage_index(gpos, subtable + gpos.u16(subtable + 2), first);
        if (gpos.failed())
            return 0;
        if (covered < 0)
            continue;
        if (format == 1) {
            if (!advance_only(gpos, subtable) || covered >= gpos.u16(subtable + 8))
                return 0;
            const std::uint64_t pairs = subtable + gpos.u16(subtable + 10 + 2 * static_cast<std::uint64_t>(covered));
            const auto pair = [&](std::uint64_t i) { return pairs + 2 + 4 * i; };
            const auto found = search(gpos, gpos.u16(pairs),
                                      [&](std::uint64_t i) { return second <=> std::uint32_t{gpos.u16(pair(i))}; });
            if (found)
                return answer(gpos.s16(pair(*found) + 2));
            if (gpos.failed())
                return 0;
            continue;
        }
        if (format != 2 || !advance_only(gpos, subtable))
            return 0;
        const std::int64_t first_class = glyph_class(gpos, subtable + gpos.u16(subtable + 8), first);
        const std::int64_t second_class = glyph_class(gpos, subtable + gpos.u16(subtable + 10), second);
        const std::uint32_t first_classes = gpos.u16(subtable + 12);
        const std::uint32_t second_classes = gpos.u16(subtable + 14);
        if (first_class < 0 || first_class >= first_classes || second_class < 0 || second_class >= second_classes)
            return 0;
        return answer(gpos.s16(
            subtable + 16 +
            2 * (static_cast<std::uint64_t>(first_class) * second_classes + static_cast<std::uint64_t>(second_class))));
    }
    return 0;
}

std::int32_t font_tables::kern_kerning(std::uint32_t first, std::uint32_t second) const
{
    const table_reader kern(m_font, m_kern->offset, m_kern->length);
    if (kern.u16(2) < 1 || kern.u16(8) != 1)
        return 0;
    const std::uint32_t needle = first << 16 | second;
    const auto pair = [](std::uint64_t i) { return 18 + 6 * i; };
    const auto found = search(kern, kern.u16(10), [&](std::uint64_t i) { return needle <=> kern.u32(pair(i)); });
    return found && !kern.failed() ? kern.s16(pair(*found) + 4) : 0;
}

std::optional<font_tables::table> font_tables::glyph_extent(std::uint32_t glyph) const
{
    if (!m_glyf || !m_loca || glyph >= m_glyphs)
        return std::nullopt;
    const table_reader loca(m_font, m_loca->offset, m_loca->length);
    const auto location = [&](std::uint64_t g) -> std::uint64_t {
        return m_long_offsets ? loca.u32(4 * g) : 2 * static_cast<std::uint64_t>(loca.u16(2 * g));
    };
    const std::uint64_t begin = location(glyph);
    const std::uint64_t end = location(static_cast<std::uint64_t>(glyph) + 1);
    if (loca.failed() || end <= begin || end > m_glyf->length)
        return std::nullopt;
    return table{m_glyf->offset + begin, end - begin};
}

std::optional<glyph_box> font_tables::header_box(std::uint32_t glyph) const
{
    const auto extent = glyph_extent(glyph);
    if (!extent)
        return std::nullopt;
    const table_reader header(m_font, extent->offset, extent->length);
    const glyph_box box{header.s16(2), header.s16(4), header.s16(6), header.s16(8)};
    if (header.failed())
        return std::nullopt;
    return box;
}

bool font_tables::components_bounded(std::uint32_t glyph) const
{
    // Loads are counted when a component is met, so the pending list never
    // holds more than the budget.
    std::vector<std::uint32_t> pending{glyph};
    std::size_t loads = 1;
    while (!pending.empty()) {
        const auto extent = glyph_extent(pending.back());
        pending.pop_back();
        if (!extent)
            continue;
        const table_reader outline(m_font, extent->offset, extent->length);
        if (outline.s16(0) >= 0)
            continue;
        std::uint64_t at = 10;
        std::uint16_t flags = 0;
        do {
            flags = outline.u16(at);
            const std::uint16_t component = outline.u16(at + 2);
            if (outline.failed() || ++loads > k_component_budget)
                return false;
            pending.push_back(component);
            at += composite_record_size(flags);
        } while ((flags & 0x20) != 0);
    }
    return true;
}

} // namespace zvl::text
