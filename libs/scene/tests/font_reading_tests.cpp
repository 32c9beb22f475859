#include "image_kinds_support.hpp"
#include "thrown_text.hpp"

#include <zvl/scene/internal/assets/images/text/font_tables.hpp>
#include <zvl/scene/internal/assets/images/text/glyph_outlines.hpp>
#include <zvl/scene/internal/assets/images/text/text_rendering.hpp>

#include <stb_truetype.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace zvl;
using test::byte_vector;
using test::thrown_text;

const byte_vector& dejavu()
{
    static const byte_vector bytes = test::file_bytes(test::k_dejavu_sans);
    return bytes;
}

std::string unreadable(std::uint32_t glyph) { return "glyph " + std::to_string(glyph) + " of the font cannot be read"; }

// stb_truetype's reading of a font made for reading: what the text texture
// gave before it read fonts with FreeType.
struct stb_font {
    stbtt_fontinfo info{};

    explicit stb_font(const byte_vector& font) { EXPECT_NE(stbtt_InitFont(&info, font.data(), 0), 0); }
    std::uint32_t glyph(char32_t c) const
    {
        return static_cast<std::uint32_t>(stbtt_FindGlyphIndex(&info, static_cast<int>(c)));
    }
};

std::uint16_t big_endian_16(const byte_vector& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

void put_big_endian_16(byte_vector& bytes, std::size_t at, std::uint32_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value);
}

// The font with one table's tag changed, so readers no longer find it.
byte_vector without_table(byte_vector font, const char* tag)
{
    const auto record = test::table_record(font, tag);
    EXPECT_TRUE(record);
    if (record)
        font[*record] = 'X';
    return font;
}

// A composite glyph and the places in the font of its component records.
struct composite {
    std::uint32_t glyph;
    std::vector<std::size_t> records;
};

// The composite glyphs of a font with 32-bit glyph locations.
std::vector<composite> composites(const byte_vector& font)
{
    const std::size_t glyf = test::big_endian_32(font, *test::table_record(font, "glyf") + 8);
    const std::size_t loca = test::big_endian_32(font, *test::table_record(font, "loca") + 8);
    const std::size_t maxp = test::big_endian_32(font, *test::table_record(font, "maxp") + 8);
    std::vector<composite> found;
    for (std::uint32_t g = 0; g < big_endian_16(font, maxp + 4); ++g) {
        const std::size_t begin = glyf + test::big_endian_32(font, loca + 4 * g);
        const std::size_t end = glyf + test::big_endian_32(font, loca + 4 * g + 4);
        if (end - begin < 10 || (big_endian_16(font, begin) & 0x8000) == 0)
            continue;
        composite c{g, {}};
        std::size_t at = begin + 10;
        std::uint16_t flags = 0;
        do {
            flags = big_endian_16(font, at);
            c.records.push_back(at);
            at += zvl::text::composite_record_size(flags);
        } while ((flags & 0x20) != 0);
        found.push_back(std::move(c));
    }
    return found;
}

// Glyphs of letters, digits and accented letters, whose pairs fonts kern.
std::vector<std::uint32_t> text_glyphs(const stb_font& font)
{
    std::vector<std::uint32_t> glyphs;
    for (char32_t c = 0x20; c < 0x7F; ++c)
        glyphs.push_back(font.glyph(c));
    for (char32_t c = 0xC0; c < 0x100; ++c)
        glyphs.push_back(font.glyph(c));
    return glyphs;
}

TEST(font_reading, character_map_advances_and_line_metrics_are_stb_truetypes)
{
    const auto face = text::outline_face::open(dejavu());
    ASSERT_NE(face, nullptr);
    const stb_font reference(dejavu());
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&reference.info, &ascent, &descent, &gap);
    EXPECT_EQ(face->ascent(), ascent);
    EXPECT_EQ(face->descent(), descent);
    EXPECT_EQ(face->line_gap(), gap);

    int mapped = 0;
    for (char32_t c = 0; c < 0x20000; ++c) {
        mapped += reference.glyph(c) != 0 ? 1 : 0;
        if (face->glyph(c) != reference.glyph(c)) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
            break;
        }
    }
    EXPECT_GT(mapped, 5000);
    for (int g = 0; g < reference.info.numGlyphs; ++g) {
        int advance = 0, bearing = 0;
        stbtt_GetGlyphHMetrics(&reference.info, g, &advance, &bearing);
        ASSERT_EQ(face->advance(static_cast<std::uint32_t>(g)), advance) << g;
    }
}

// With a GPOS table its pair adjustments kern; without one, kern does.
TEST(font_reading, kerning_is_stb_truetypes_from_gpos_and_from_kern)
{
    const std::pair<const char*, byte_vector> rows[] = {{"GPOS", dejavu()}, {"kern", without_table(dejavu(), "GPOS")}};
    for (const auto& [name, font] : rows) {
        SCOPED_TRACE(name);
        const text::font_tables tables(font);
        const stb_font reference(font);
        EXPECT_TRUE(tables.kerned());
        int kerned = 0;
        for (const std::uint32_t first : text_glyphs(reference))
            for (const std::uint32_t second : text_glyphs(reference)) {
                const int expected =
                    stbtt_GetGlyphKernAdvance(&reference.info, static_cast<int>(first), static_cast<int>(second));
                ASSERT_EQ(tables.kerning(first, second), expected) << first << " " << second;
                kerned += expected != 0 ? 1 : 0;
            }
        EXPECT_GT(kerned, 100) << "the font must kern some of the pairs";
    }
    EXPECT_FALSE(text::font_tables(without_table(without_table(dejavu(), "GPOS"), "kern")).kerned());
}

// Inner offsets of GPOS that lead outside the table read as no entry, and
// the text still draws; a copy of exactly the font's bytes lets the
// sanitizer see any read past them.
TEST(font_reading, kerning_read_outside_its_table_is_none)
{
    byte_vector cut = dejavu();
    test::put_big_endian_32(cut, *test::table_record(cut, "GPOS") + 12, 10);
    const text::font_tables tables(cut);
    const stb_font reference(dejavu());
    EXPECT_TRUE(tables.kerned());
    for (const std::uint32_t first : text_glyphs(reference))
        for (const std::uint32_t second : text_glyphs(reference))
            ASSERT_EQ(tables.kerning(first, second), 0) << first << " " << second;
    byte_vector pixels(128 * 32);
    EXPECT_NO_THROW(text::render_text(cut, "AVAVA To", pixels, 128, 32, 0));
    EXPECT_NE(pixels, byte_vector(pixels.size(), 0));
}

// Composite glyphs name other glyphs as components; the outline reader
// refuses a glyph that leads back to itself or whose tree asks for more
// loads than any font needs, instead of recursing or working for hours.
TEST(font_reading, composite_trees_without_a_bound_are_unreadable_glyphs)
{
    const stb_font reference(dejavu());
    const std::vector<composite> all = composites(dejavu());
    const std::uint32_t e_acute = reference.glyph(U'\u00E9');
    const auto head = std::find_if(all.begin(), all.end(), [&](const composite& c) { return c.glyph == e_acute; });
    ASSERT_NE(head, all.end()) << "é must be a composite glyph";
    ASSERT_GE(head->records.size(), 2u);

    byte_vector itself = dejavu();
    put_big_endian_16(itself, head->records[0] + 2, e_acute);

    // é made of two copies of a composite made of two copies of ..., thirty
    // deep, ending in the empty space glyph: 2^30 loads of nothing.
    byte_vector doubling = dejavu();
    std::vector<composite> chain{*head};
    for (const composite& c : all)
        if (c.glyph != e_acute && c.records.size() >= 2 && chain.size() < 30)
            chain.push_back(c);
    ASSERT_EQ(chain.size(), 30u);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const std::uint32_t next = i + 1 < chain.size() ? chain[i + 1].glyph : reference.glyph(U' ');
        for (const std::size_t record : {chain[i].records[0], chain[i].records[1]})
            put_big_endian_16(doubling, record + 2, next);
        put_big_endian_16(doubling, chain[i].records[1], big_endian_16(doubling, chain[i].records[1]) & ~0x20u);
    }

    for (const byte_vector* font : {&itself, &doubling}) {
        byte_vector pixels(64 * 32);
        EXPECT_EQ(thrown_text<std::runtime_error>([&] { text::render_text(*font, "e\xC3\xA9", pixels, 64, 32, 0); }),
                  unreadable(e_acute));
        EXPECT_NE(pixels, byte_vector(pixels.size(), 0)) << "the e before it is drawn";
    }
}

} // namespace
