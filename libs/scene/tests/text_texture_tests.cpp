#include "assets_test_support.hpp"
#include "image_kinds_support.hpp"
#include "thrown_text.hpp"

#include <zvl/interfaces/text_texture.hpp>
#include <zvl/fxr/frame_resources.hpp>
#include <zvl/scene/internal/assets/gpu_limits.hpp>
#include <zvl/scene/internal/assets/images/text/text_rendering.hpp>
#include <zvl/scene/internal/assets/images/text_texture.hpp>

#include <stb_truetype.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace zvl;
using test::byte_vector;
using test::thrown_text;

constexpr const char* k_init_failed = "stbtt_InitFont failed";

const byte_vector& dejavu()
{
    static const byte_vector bytes = test::file_bytes(test::k_dejavu_sans);
    return bytes;
}

byte_vector rendered(const byte_vector& font, std::string_view text, int width, int height)
{
    byte_vector pixels(static_cast<std::size_t>(width * height), 0xEE);
    text::render_text(font, text, pixels, width, height, 0);
    return pixels;
}

// What the engine keeps of an R8 upload of width x height pixels.
byte_vector r8_record(int width, int height, const byte_vector& pixels)
{
    const ktx_meta meta{0, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 1, 1, 1, 1};
    return convert_to_ktx(meta, pixels.data(), pixels.size());
}

// The font's own numbers, read with stb_truetype, for placements computed
// independently of the layout.
struct font_metrics {
    stbtt_fontinfo info{};
    int ascent = 0, descent = 0, gap = 0, space = 0;

    font_metrics()
    {
        EXPECT_NE(stbtt_InitFont(&info, dejavu().data(), 0), 0);
        stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
        space = advance(U' ');
    }
    int line_height() const { return ascent - descent + gap; }
    int advance(char32_t c) const
    {
        int a = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&info, static_cast<int>(c), &a, &bearing);
        return a;
    }
    // The codepoint's own coverage bitmap at the scale, placed with its pen
    // at x and its baseline at y, clipped to the buffer.
    void place(byte_vector& into, int width, int height, char32_t c, float scale, int x, int y) const
    {
        int w = 0, h = 0, x0 = 0, y0 = 0;
        unsigned char* bitmap = stbtt_GetCodepointBitmap(&info, scale, scale, static_cast<int>(c), &w, &h, &x0, &y0);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                const int column = x + x0 + i, row = y + y0 + j;
                if (column >= 0 && column < width && row >= 0 && row < height)
                    into[static_cast<std::size_t>(row * width + column)] = bitmap[j * w + i];
            }
        stbtt_FreeBitmap(bitmap, nullptr);
    }
    // The glyph box top relative to the baseline.
    int box_top(char32_t c, float scale) const
    {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetCodepointBitmapBox(&info, static_cast<int>(c), scale, scale, &x0, &y0, &x1, &y1);
        return y0;
    }
};

TEST(text_decoding, utf8_sequences_give_their_codepoints_and_broken_ones_give_zero)
{
    const struct {
        std::string text;
        std::uint32_t codepoint;
        std::size_t next;
    } rows[] = {
        {"A", 0x41, 1},
        {"\xC3\xA9x", 0xE9, 2},           // é
        {"\xE2\x82\xAC", 0x20AC, 3},      // €
        {"\xF0\x9F\x98\x80", 0x1F600, 4}, // a four-byte sequence
        {"\xC3\x29", 0xE9, 2},            // a continuation's high bits are not looked at
        {"\x80"
         "abcdef",
         0, 4}, // a stray continuation skips four bytes
        {"\xFF"
         "a",
         0, 2},         // ... or the rest when fewer remain
        {"\xC3", 0, 1}, // a lead byte cut off by the end
        {"\xE2\x82", 0, 2},
        {"\xF0\x9F\x98", 0, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.text));
        std::size_t position = 0;
        EXPECT_EQ(text::next_codepoint(row.text, position), row.codepoint);
        EXPECT_EQ(position, row.next);
    }
}

class text_drawing : public testing::Test {
protected:
    font_metrics font;
};

// A lone glyph sits at the pen x and the baseline the placement gives;
// glyph boxes past an edge are clipped, never wrapped to the other side.
TEST_F(text_drawing, a_single_glyph_is_stb_truetypes_bitmap_at_the_pen_and_the_baseline)
{
    // A glyph whose box rises above the font's ascent, so its top is cut.
    char32_t tall = 0;
    for (char32_t c = 0xC0; c < 0x2FF && tall == 0; ++c)
        if (stbtt_FindGlyphIndex(&font.info, static_cast<int>(c)) != 0 && font.box_top(c, 1.f) < -font.ascent - 20)
            tall = c;
    ASSERT_NE(tall, 0u) << "no glyph of the font rises above its ascent";

    const struct {
        char32_t c;
        std::string utf8;
        int width, height;
    } rows[] = {{U'I', "I", 64, 64}, {U'I', "I", 40, 24}, {tall, "", 64, 64}};
    for (auto row : rows) {
        if (row.utf8.empty()) { // the tall glyph, encoded as two or three bytes
            row.utf8 = row.c < 0x800 ? std::string{static_cast<char>(0xC0 | (row.c >> 6)),
                                                   static_cast<char>(0x80 | (row.c & 0x3F))}
                                     : std::string{};
            ASSERT_FALSE(row.utf8.empty());
        }
        SCOPED_TRACE(static_cast<unsigned>(row.c));
        const float s = static_cast<float>(row.height) / static_cast<float>(font.line_height());
        const int baseline =
            static_cast<int>((static_cast<float>(row.height) - static_cast<float>(font.line_height()) * s) * 0.5f +
                             static_cast<float>(font.ascent) * s);
        const float pen = (static_cast<float>(row.width) - static_cast<float>(font.advance(row.c)) * s) * 0.5f;
        byte_vector expected(static_cast<std::size_t>(row.width * row.height), 0);
        font.place(expected, row.width, row.height, row.c, s, static_cast<int>(pen), baseline);
        EXPECT_EQ(rendered(dejavu(), row.utf8, row.width, row.height), expected);
        if (row.c == tall) {
            EXPECT_LT(baseline + font.box_top(tall, s), 0) << "the case must reach past the top edge";
        }
    }
}

TEST_F(text_drawing, a_line_feed_allows_two_lines_from_the_first_pass)
{
    const text::text_layout laid = text::lay_out_text(dejavu(), "I\nI", 64, 64);
    EXPECT_EQ(laid.allowed, 2);
    const int advance = font.advance(U'I');
    EXPECT_EQ(laid.lines, (std::vector<text::text_line>{{0, 1, advance}, {2, 3, advance}}));
    EXPECT_FLOAT_EQ(laid.scale, 64.f / static_cast<float>(2 * font.line_height()));
}

TEST_F(text_drawing, each_failed_pass_allows_one_more_line)
{
    const std::pair<std::string, int> rows[] = {
        {"II II II II II II II II", 64}, {"IIIIIIIIIIII", 12}, {"I I\nI I I I I", 24}, {"II  II", 16}};
    for (const auto& [text, width] : rows) {
        SCOPED_TRACE(text);
        const text::text_layout laid = text::lay_out_text(dejavu(), text, width, 64);
        const int first = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
        EXPECT_GT(laid.allowed, first) << "the case must need more than one pass";
        for (int allowed = first; allowed < laid.allowed; ++allowed)
            EXPECT_EQ(text::lay_out_text_pass(dejavu(), text, width, 64, allowed), std::nullopt) << allowed;
        EXPECT_EQ(text::lay_out_text_pass(dejavu(), text, width, 64, laid.allowed), laid.lines);
        EXPECT_LE(laid.lines.size(), static_cast<std::size_t>(laid.allowed));
    }
}

TEST_F(text_drawing, a_word_longer_than_a_line_breaks_between_characters)
{
    const std::string word = "IIIIIIIIIIII";
    const text::text_layout laid = text::lay_out_text(dejavu(), word, 12, 64);
    ASSERT_GT(laid.lines.size(), 1u);
    std::size_t next = 0;
    for (const text::text_line& line : laid.lines) {
        EXPECT_EQ(line.begin, next) << "no character is dropped or repeated";
        EXPECT_GT(line.end, line.begin);
        EXPECT_EQ(line.width, static_cast<int>(line.end - line.begin) * font.advance(U'I'));
        next = line.end;
    }
    EXPECT_EQ(next, word.size());
}

TEST_F(text_drawing, a_break_replaces_exactly_one_space)
{
    const int i = font.advance(U'I');
    const struct {
        std::string text;
        std::vector<text::text_line> lines;
    } rows[] = {
        {"II II", {{0, 2, 2 * i}, {3, 5, 2 * i}}},
        {"II  II", {{0, 3, 2 * i + font.space}, {4, 6, 2 * i}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // Wide enough for "II" and a space, too narrow for the whole text
        // at the scale of two lines.
        const int width = static_cast<int>(
            std::ceil(static_cast<float>(3 * i + font.space) * 32.f / static_cast<float>(font.line_height())));
        const text::text_layout laid = text::lay_out_text(dejavu(), row.text, width, 64);
        EXPECT_EQ(laid.lines, row.lines);
    }
}

TEST_F(text_drawing, fewer_lines_than_allowed_keep_the_smaller_scale_and_are_centred_as_drawn)
{
    const std::string text = "II II II";
    std::optional<text::text_layout> found;
    int width = 8;
    for (; width <= 256 && !found; width += 4) {
        text::text_layout laid = text::lay_out_text(dejavu(), text, width, 64);
        if (laid.lines.size() < static_cast<std::size_t>(laid.allowed))
            found = std::move(laid);
    }
    ASSERT_TRUE(found) << "no width leaves fewer lines than the last pass allowed";
    width -= 4;
    const int lines = static_cast<int>(found->lines.size());
    const float s = 64.f / static_cast<float>(found->allowed * font.line_height());
    EXPECT_FLOAT_EQ(found->scale, s);

    const byte_vector pixels = rendered(dejavu(), text, width, 64);
    int top = -1;
    for (int y = 0; y < 64 && top < 0; ++y)
        for (int x = 0; x < width; ++x)
            if (pixels[static_cast<std::size_t>(y * width + x)] != 0) {
                top = y;
                break;
            }
    const int baseline = static_cast<int>((64.f - static_cast<float>(lines * font.line_height()) * s) * 0.5f +
                                          static_cast<float>(font.ascent) * s);
    EXPECT_EQ(top, baseline + font.box_top(U'I', s));
}

// Overlapping coverage adds up to full coverage at most: a stroke drawn
// over a stem never darkens it.
TEST_F(text_drawing, overlapping_glyphs_saturate_instead_of_wrapping)
{
    ASSERT_EQ(font.advance(0x335), 0) << "the overlay must not move the pen";
    const byte_vector alone = rendered(dejavu(), "l", 32, 32);
    const byte_vector struck = rendered(dejavu(), "l\xCC\xB5", 32, 32);
    ASSERT_NE(struck, alone);
    int full_over_full = 0;
    for (std::size_t p = 0; p < alone.size(); ++p) {
        EXPECT_GE(struck[p], alone[p]) << p;
        full_over_full += alone[p] == 255 && struck[p] == 255 ? 1 : 0;
    }
    EXPECT_GT(full_over_full, 0);
}

class text_texture_asset : public test::assets_fixture {
protected:
    text_texture_asset() { write_font("DejaVuSans.ttf", dejavu()); }

    void write_font(const std::string& name, const byte_vector& bytes)
    {
        write(effect_folder() / name, std::string(bytes.begin(), bytes.end()));
    }

    std::shared_ptr<assets::text_texture> make(const std::string& name = "text")
    {
        return std::dynamic_pointer_cast<assets::text_texture>(
            manager.create_image(name, interfaces::image_type::text_texture));
    }

    const fxr::texture_info& record(const assets::text_texture& t)
    {
        return textures().pool().get(static_cast<std::uint32_t>(t.get_texture_handle()));
    }
};

TEST_F(text_texture_asset, every_redraw_uploads_the_whole_coverage_image_as_point_sampled_r8)
{
    auto t = make();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->as_text_texture().get(), t.get());
    t->set_width(10);
    EXPECT_EQ(t->get_width(), 12);
    t->set_height(20);
    t->set_text("Hi");
    EXPECT_TRUE(record(*t).data.empty()) << "nothing is drawn without a font";
    t->set_font("DejaVuSans.ttf");
    EXPECT_EQ(t->get_font(), "DejaVuSans.ttf");
    EXPECT_EQ(record(*t).data, r8_record(12, 20, rendered(dejavu(), "Hi", 12, 20)));
    EXPECT_EQ(record(*t).min_filter, 0u);
    EXPECT_EQ(record(*t).mag_filter, 0u);
    EXPECT_EQ(record(*t).mip_filter, 0u);
    EXPECT_FALSE(record(*t).mipmaps);
}

TEST_F(text_texture_asset, only_changes_redraw)
{
    auto t = make();
    t->set_width(8);
    t->set_height(16);
    r.build();
    r.gpu->texture_pixel_bytes = 8 * 16;
    auto& uploads = r.gpu->textures;

    t->set_font("DejaVuSans.ttf");
    EXPECT_EQ(uploads.size(), 1u) << "an empty text draws zeros";
    t->set_text("A");
    EXPECT_EQ(uploads.size(), 2u);
    t->set_text("A");
    EXPECT_EQ(uploads.size(), 2u) << "the same text again";
    t->set_width(6);
    EXPECT_EQ(uploads.size(), 3u) << "6 differs from 8 and is raised to 8 again";
    EXPECT_EQ(t->get_width(), 8);
    t->set_width(8);
    t->set_height(16);
    t->set_font("DejaVuSans.ttf");
    t->set_width(0);
    t->set_height(-3);
    EXPECT_EQ(uploads.size(), 3u);
    EXPECT_EQ(t->get_height(), 16);

    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(uploads[0].pixels, byte_vector(8 * 16, 0));
    for (const auto& upload : uploads) {
        EXPECT_EQ(upload.texture, static_cast<std::uint32_t>(t->get_texture_handle()));
        EXPECT_EQ(upload.width, 8u);
        EXPECT_EQ(upload.height, 16u);
        EXPECT_EQ(upload.depth, 1u);
        EXPECT_EQ(upload.format, static_cast<std::uint32_t>(fxr::attachment_format::R8));
        EXPECT_EQ(upload.row_stride, 0u) << "rows are packed: width x height bytes";
    }
    EXPECT_EQ(uploads[2].pixels, rendered(dejavu(), "A", 8, 16));
}

TEST_F(text_texture_asset, an_empty_text_does_not_open_the_font)
{
    write(effect_folder() / "garbage.ttf", "this is no font at all");
    auto t = make();
    t->set_width(8);
    t->set_height(4);
    EXPECT_NO_THROW(t->set_font("garbage.ttf"));
    EXPECT_EQ(record(*t).data, r8_record(8, 4, byte_vector(32, 0)));
    EXPECT_EQ(thrown_text<std::runtime_error>([&] { t->set_text("A"); }), k_init_failed);
    EXPECT_EQ(t->get_text(), "A");
    EXPECT_EQ(record(*t).data, r8_record(8, 4, byte_vector(32, 0)));
}

// Font bytes come from effect folders; a font whose tables point outside
// its bytes is refused before stb_truetype reads them.
TEST_F(text_texture_asset, fonts_pointing_outside_their_bytes_are_refused_and_change_nothing_drawn)
{
    const byte_vector& good = dejavu();
    const auto glyf = test::table_record(good, "glyf");
    const auto loca = test::table_record(good, "loca");
    const auto head = test::table_record(good, "head");
    const auto hhea = test::table_record(good, "hhea");
    ASSERT_TRUE(glyf && loca && head && hhea);
    const std::uint32_t head_at = test::big_endian_32(good, *head + 8);
    ASSERT_EQ(good[head_at + 51], 1) << "the font's loca holds 32-bit offsets";
    const std::uint32_t glyf_length = test::big_endian_32(good, *glyf + 12);
    const std::uint32_t loca_at = test::big_endian_32(good, *loca + 8);

    const std::function<void(byte_vector&)> damages[] = {
        [](byte_vector& f) {
            f.assign({'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't', '!', '!', '!', '!'});
        },
        [](byte_vector& f) { f.resize(30); }, // a cut directory
        [&](byte_vector& f) {                 // glyf four bytes past the end
            test::put_big_endian_32(f, *glyf + 12,
                                    static_cast<std::uint32_t>(f.size()) - test::big_endian_32(f, *glyf + 8) + 4);
        },
        [&](byte_vector& f) { test::put_big_endian_32(f, *loca + 8, static_cast<std::uint32_t>(f.size()) - 8); },
        [&](byte_vector& f) { test::put_big_endian_32(f, loca_at + 4 * 5, glyf_length + 64); }, // loca past glyf
        [&](byte_vector& f) { // more long metrics than hmtx holds
            const std::uint32_t at = test::big_endian_32(f, *hhea + 8);
            f[at + 34] = 0xFF;
            f[at + 35] = 0xFF;
        },
    };
    auto t = make();
    t->set_width(16);
    t->set_height(16);
    t->set_text("I");
    t->set_font("DejaVuSans.ttf");
    const byte_vector drawn = record(*t).data;
    ASSERT_EQ(drawn, r8_record(16, 16, rendered(dejavu(), "I", 16, 16)));
    int index = 0;
    for (const auto& damage : damages) {
        SCOPED_TRACE(index);
        byte_vector bad = good;
        damage(bad);
        const std::string name = "bad" + std::to_string(index++) + ".ttf";
        write_font(name, bad);
        EXPECT_EQ(thrown_text<std::runtime_error>([&] { t->set_font(name); }), k_init_failed);
        EXPECT_EQ(t->get_font(), name);
        EXPECT_EQ(record(*t).data, drawn);
        // A copy of exactly the damaged bytes: any read past them is the
        // sanitizer's to see.
        const byte_vector exact(bad.begin(), bad.end());
        byte_vector pixels(16 * 16);
        EXPECT_EQ(thrown_text<std::runtime_error>([&] { text::render_text(exact, "I", pixels, 16, 16, 0); }),
                  k_init_failed);
    }
}

TEST_F(text_texture_asset, sizes_beyond_the_largest_texture_are_held_to_it)
{
    const std::int32_t limit = assets::current_gpu_limits().max_texture_size;
    auto t = make();
    t->set_width(1 << 30);
    EXPECT_EQ(t->get_width(), limit / 4 * 4);
    t->set_height(std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(t->get_height(), limit);
    t->set_height(4);
    t->set_text("I");
    t->set_font("DejaVuSans.ttf");
    EXPECT_EQ(record(*t).data, r8_record(limit / 4 * 4, 4, rendered(dejavu(), "I", limit / 4 * 4, 4)));
}

TEST_F(text_texture_asset, fonts_come_from_byte_resources_once_per_path)
{
    auto t = make();
    t->set_width(8);
    t->set_height(8);
    t->set_text("I");

    EXPECT_TRUE(thrown_text<std::invalid_argument>([&] {
                    t->load_resource(nullptr);
                }).ends_with(". no resource to load the font from"));
    EXPECT_TRUE(thrown_text<std::invalid_argument>([&] {
                    t->load_resource(manager.create_resource("font.png"));
                }).ends_with(". text texture needs a byte resource: font.png"));
    EXPECT_EQ(t->get_font(), "");

    t->load_resource(manager.create_resource("DejaVuSans.ttf"));
    EXPECT_EQ(t->get_font(), "DejaVuSans.ttf");
    EXPECT_EQ(record(*t).data, r8_record(8, 8, rendered(dejavu(), "I", 8, 8)));

    // A failed load names the path and keeps the font it had.
    EXPECT_THROW(t->load_resource(manager.create_resource("missing.ttf")), std::exception);
    EXPECT_EQ(t->get_font(), "missing.ttf");
    t->set_text("II");
    EXPECT_EQ(record(*t).data, r8_record(8, 8, rendered(dejavu(), "II", 8, 8)));

    EXPECT_THROW(t->set_font("../outside.ttf"), std::invalid_argument);
    EXPECT_EQ(t->get_font(), "../outside.ttf");
}

} // namespace
