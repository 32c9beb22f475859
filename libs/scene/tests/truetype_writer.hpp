#pragma once

// TrueType fonts made at test time, with the tables a text texture reads
// (cmap, glyf, head, hhea, hmtx, loca, maxp) and post: glyphs of one
// contour each, so that a test shows the outlines it draws.

#include "image_kinds_support.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace zvl::test {

// A point of a glyph's contour in font units; off-curve points are
// quadratic control points.
struct contour_point {
    std::int16_t x;
    std::int16_t y;
    bool on;
};

struct truetype_metrics {
    std::int16_t ascent = 1000;
    std::int16_t descent = -200;
    std::uint16_t advance = 600;
};

namespace truetype_detail {

inline void put_16(byte_vector& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

inline void put_32(byte_vector& out, std::uint32_t value)
{
    put_16(out, value >> 16);
    put_16(out, value & 0xFFFF);
}

// A simple glyph: header with the contour's box, one end point, no
// instructions, a flag per point and coordinates as 16-bit deltas.
inline byte_vector simple_glyph(const std::vector<contour_point>& contour)
{
    std::int16_t box[4] = {INT16_MAX, INT16_MAX, INT16_MIN, INT16_MIN};
    for (const contour_point& p : contour) {
        box[0] = std::min(box[0], p.x);
        box[1] = std::min(box[1], p.y);
        box[2] = std::max(box[2], p.x);
        box[3] = std::max(box[3], p.y);
    }
    byte_vector out;
    put_16(out, 1);
    for (const std::int16_t v : box)
        put_16(out, static_cast<std::uint16_t>(v));
    put_16(out, static_cast<std::uint32_t>(contour.size() - 1));
    put_16(out, 0);
    for (const contour_point& p : contour)
        out.push_back(p.on ? 1 : 0);
    for (const bool x : {true, false}) {
        std::int16_t previous = 0;
        for (const contour_point& p : contour) {
            const std::int16_t v = x ? p.x : p.y;
            put_16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(v - previous)));
            previous = v;
        }
    }
    return out;
}

} // namespace truetype_detail

// Glyph 0 is empty; glyph i + 1 is the contour glyphs[i] (none when
// empty), mapped from the codepoint first + i. Every glyph has the advance.
inline byte_vector truetype_font(const std::vector<std::vector<contour_point>>& glyphs,
                                 const truetype_metrics& metrics = {}, char32_t first = U'A')
{
    using truetype_detail::put_16;
    using truetype_detail::put_32;
    const auto count = static_cast<std::uint32_t>(glyphs.size() + 1);

    byte_vector glyf;
    byte_vector loca;
    put_32(loca, 0);
    put_32(loca, 0); // the empty glyph 0
    for (const auto& contour : glyphs) {
        if (!contour.empty()) {
            const byte_vector glyph = truetype_detail::simple_glyph(contour);
            glyf.insert(glyf.end(), glyph.begin(), glyph.end());
            glyf.resize((glyf.size() + 3) / 4 * 4);
        }
        put_32(loca, static_cast<std::uint32_t>(glyf.size()));
    }

    byte_vector head;
    put_32(head, 0x00010000);
    put_32(head, 0x00010000);
    put_32(head, 0);          // checksum adjustment
    put_32(head, 0x5F0F3CF5); // magic number
    put_16(head, 0);
    put_16(head, 1000); // units per em
    for (int i = 0; i < 4; ++i)
        put_32(head, 0); // created, modified
    for (const std::int16_t v : {-32767, -32767, 32767, 32767})
        put_16(head, static_cast<std::uint16_t>(v));
    put_16(head, 0);
    put_16(head, 3);
    put_16(head, 2);
    put_16(head, 1); // 32-bit glyph locations
    put_16(head, 0);

    byte_vector hhea;
    put_32(hhea, 0x00010000);
    put_16(hhea, static_cast<std::uint16_t>(metrics.ascent));
    put_16(hhea, static_cast<std::uint16_t>(metrics.descent));
    put_16(hhea, 0); // line gap
    put_16(hhea, metrics.advance);
    for (int i = 0; i < 11; ++i)
        put_16(hhea, 0);
    put_16(hhea, count); // long metrics

    byte_vector hmtx;
    for (std::uint32_t i = 0; i < count; ++i) {
        put_16(hmtx, metrics.advance);
        put_16(hmtx, 0);
    }

    byte_vector maxp;
    put_32(maxp, 0x00010000);
    put_16(maxp, count);
    for (const std::uint32_t v : {0xFFFFu, 1u, 0xFFFFu, 0xFFu, 2u})
        put_16(maxp, v);
    for (int i = 0; i < 8; ++i)
        put_16(maxp, 0);

    // Platform 3, encoding 10, one segmented coverage group.
    byte_vector cmap;
    put_16(cmap, 0);
    put_16(cmap, 1);
    put_16(cmap, 3);
    put_16(cmap, 10);
    put_32(cmap, 12);
    put_16(cmap, 12);
    put_16(cmap, 0);
    put_32(cmap, 28);
    put_32(cmap, 0);
    put_32(cmap, 1);
    put_32(cmap, static_cast<std::uint32_t>(first));
    put_32(cmap, static_cast<std::uint32_t>(first + glyphs.size() - 1));
    put_32(cmap, 1);

    byte_vector post;
    put_32(post, 0x00030000);
    for (int i = 0; i < 7; ++i)
        put_32(post, 0);

    const std::pair<const char*, const byte_vector*> tables[] = {
        {"cmap", &cmap}, {"glyf", &glyf}, {"head", &head}, {"hhea", &hhea},
        {"hmtx", &hmtx}, {"loca", &loca}, {"maxp", &maxp}, {"post", &post},
    };
    constexpr std::uint32_t table_count = std::size(tables);
    byte_vector font;
    put_32(font, 0x00010000);
    put_16(font, table_count);
    put_16(font, 128); // search range: 8 tables
    put_16(font, 3);
    put_16(font, 0);
    std::uint32_t offset = 12 + 16 * table_count;
    for (const auto& [tag, bytes] : tables) {
        font.insert(font.end(), tag, tag + 4);
        put_32(font, 0); // checksum, which readers do not check
        put_32(font, offset);
        put_32(font, static_cast<std::uint32_t>(bytes->size()));
        offset += static_cast<std::uint32_t>((bytes->size() + 3) / 4 * 4);
    }
    for (const auto& [tag, bytes] : tables) {
        font.insert(font.end(), bytes->begin(), bytes->end());
        font.resize((font.size() + 3) / 4 * 4);
    }
    return font;
}

} // namespace zvl::test
