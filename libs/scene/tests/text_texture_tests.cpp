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
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

using namespace zvl;
using test::byte_vector;
using test::thrown_text;

constexpr const char* k_init_failed = "stbtt_InitFont failed";

// FreeType rasterises the glyphs with coordinates on a 1/64-pixel grid where
// stb_truetype kept single-precision floats; curves are flattened alike. An
// edge moves by at most 1/128 pixel, which changes the pixels it crosses by
// a few of the 255 levels: at most 5 over DejaVu Sans's glyphs.
//
// CFF outlines move more: stb_truetype cut their coordinates, which may
// have fractions, toward zero to whole font units, and FreeType keeps them.
// Edges then move by up to one font unit, s pixels at scale s, and a curve
// may be flattened into other segments. Such glyphs keep their place (the
// covered pixels reach the same rows and columns, give or take one) and
// differ by at most 255 s + 5 levels on average over the covered pixels.
constexpr int k_edge_tolerance = 5;

// The mean difference over the pixels either of two coverage images covers.
float mean_difference(const byte_vector& a, const byte_vector& b)
{
    EXPECT_EQ(a.size(), b.size());
    int covered = 0;
    int sum = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        covered += a[i] != 0 || b[i] != 0 ? 1 : 0;
        sum += std::abs(a[i] - b[i]);
    }
    return covered == 0 ? 0.f : static_cast<float>(sum) / static_cast<float>(covered);
}

// Whether the covered pixels of two images of the given width reach the
// same first and last rows and columns, give or take one.
bool same_ink_within_a_pixel(const byte_vector& a, const byte_vector& b, int width)
{
    const auto bounds = [&](const byte_vector& image) {
        std::array<int, 4> box{INT_MAX, INT_MAX, -1, -1}; // left, top, right, bottom
        for (std::size_t i = 0; i < image.size(); ++i)
            if (image[i] != 0) {
                const int x = static_cast<int>(i) % width;
                const int y = static_cast<int>(i) / width;
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
            }
        return box;
    };
    const auto first = bounds(a);
    const auto second = bounds(b);
    for (std::size_t side = 0; side < 4; ++side)
        if (std::abs(first[side] - second[side]) > 1)
            return false;
    return true;
}

// The largest difference between two coverage images of the same size.
int largest_difference(const byte_vector& a, const byte_vector& b)
{
    EXPECT_EQ(a.size(), b.size());
    int largest = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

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

std::string utf8(char32_t c)
{
    if (c < 0x80)
        return std::string(1, static_cast<char>(c));
    if (c < 0x800)
        return {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    if (c < 0x10000)
        return {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                static_cast<char>(0x80 | (c & 0x3F))};
    return {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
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

    explicit font_metrics(const byte_vector& font = dejavu())
    {
        EXPECT_NE(stbtt_InitFont(&info, font.data(), 0), 0);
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
        EXPECT_LE(largest_difference(rendered(dejavu(), row.utf8, row.width, row.height), expected), k_edge_tolerance);
        if (row.c == tall) {
            EXPECT_LT(baseline + font.box_top(tall, s), 0) << "the case must reach past the top edge";
        }
    }
}

// Every glyph of a range draws where and as stb_truetype drew it, at sizes
// from a few pixels to well over a hundred: the same pixel box, clipped the
// same way, and coverage within the edge tolerance. DejaVu Sans has
// quadratic TrueType outlines, Inconsolata cubic CFF ones.
TEST(text_glyphs, draw_as_stb_truetype_drew_them_within_the_edge_tolerance)
{
    std::vector<char32_t> codepoints;
    for (char32_t c = 0x21; c < 0x7F; ++c)
        codepoints.push_back(c);
    for (char32_t c = 0xA1; c < 0x250; ++c)
        codepoints.push_back(c);
    codepoints.insert(codepoints.end(), {0x2014, 0x20AC, 0x2211, 0x263A, 0x1F600});
    const struct {
        std::filesystem::path path;
        bool cubic;
        int least;
    } fonts[] = {{test::k_dejavu_sans, false, 500}, {test::k_inconsolata, true, 150}};
    for (const auto& [path, cubic, least] : fonts) {
        const byte_vector bytes = test::file_bytes(path);
        const font_metrics font(bytes);
        for (const int height : {9, 32, 150}) {
            const int width = 4 * height;
            const float s = static_cast<float>(height) / static_cast<float>(font.line_height());
            const int baseline =
                static_cast<int>((static_cast<float>(height) - static_cast<float>(font.line_height()) * s) * 0.5f +
                                 static_cast<float>(font.ascent) * s);
            int compared = 0;
            for (const char32_t c : codepoints) {
                if (stbtt_FindGlyphIndex(&font.info, static_cast<int>(c)) == 0)
                    continue;
                SCOPED_TRACE(testing::Message() << path.filename() << " U+" << std::hex << static_cast<unsigned>(c)
                                                << std::dec << " at " << height);
                const float pen = (static_cast<float>(width) - static_cast<float>(font.advance(c)) * s) * 0.5f;
                byte_vector expected(static_cast<std::size_t>(width * height), 0);
                font.place(expected, width, height, c, s, static_cast<int>(pen), baseline);
                const byte_vector got = rendered(bytes, utf8(c), width, height);
                if (cubic) {
                    EXPECT_LE(mean_difference(got, expected), k_edge_tolerance + 255.f * s);
                    EXPECT_TRUE(same_ink_within_a_pixel(got, expected, width));
                } else {
                    EXPECT_LE(largest_difference(got, expected), k_edge_tolerance);
                }
                ++compared;
            }
            EXPECT_GT(compared, least) << path;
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
    const auto maxp = test::table_record(good, "maxp");
    ASSERT_TRUE(glyf && loca && head && hhea && maxp);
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
        // maxp at offset 0, inside the directory: read as a table by some
        // readers and as no table (65,535 glyphs) by others
        [&](byte_vector& f) { test::put_big_endian_32(f, *maxp + 8, 0); },
        [](byte_vector& f) { std::memcpy(f.data(), "ttcf", 4); }, // a collection's header
        [&](byte_vector& f) { f[*glyf] = 'X'; },                  // neither glyf nor CFF outlines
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

// Fonts from hostile effects, each drawn as it was found with the same
// text: it draws, or it is refused with a clear error and the texture keeps
// what it had; nothing reads outside the font's bytes, recurses without
// bound or takes the host down. The second row of each file puts its glyph
// data behind the example font's own directory and character map, so that
// the outline reader meets it too.
TEST_F(text_texture_asset, hostile_fonts_draw_or_are_refused_with_a_clear_error)
{
    const byte_vector example = test::file_bytes(ZVL_EXAMPLE_FONT);
    const std::size_t header = 920; // the example font's directory and cmap
    ASSERT_GT(example.size(), header);
    const std::string drawn_ok = "(nothing thrown)";
    const char* drawn_text = "\xC3\xA9t\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80"; // "été — 😀"
    const char* dollar_text = "\xC3\xA9t\xC3\xA9 \xE2\x80\x94$\xF0\x9F\x98\x80";
    const struct {
        const char* file;
        const char* text;
        bool example_header;
        std::string outcome;
    } rows[] = {
        {"maxp_at_offset_zero.ttf", drawn_text, false, k_init_failed},
        {"maxp_at_offset_zero.ttf", drawn_text, true, k_init_failed},
        {"glyph_outline_heap_overflow.ttf", drawn_text, false, "glyph 85 of the font cannot be read"},
        {"glyph_outline_heap_overflow.ttf", drawn_text, true, "glyph 85 of the font cannot be read"},
        {"glyph_vertex_array_overread.ttf", dollar_text, false, k_init_failed},
        {"glyph_vertex_array_overread.ttf", dollar_text, true, "glyph 0 of the font cannot be read"},
        {"composite_glyph_recursion.ttf", drawn_text, false, k_init_failed},
        {"composite_glyph_recursion.ttf", drawn_text, true, "glyph 0 of the font cannot be read"},
    };
    auto t = make();
    t->set_width(256);
    t->set_height(64);
    t->set_font("DejaVuSans.ttf");
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.file << (row.example_header ? " behind the example header" : ""));
        byte_vector font = test::file_bytes(std::filesystem::path(ZVL_SCENE_TEST_DATA_DIR) / "hostile" / row.file);
        ASSERT_GT(font.size(), header);
        if (row.example_header)
            std::copy_n(example.begin(), header, font.begin());
        // Exactly the font's bytes: any read past them is the sanitizer's.
        const byte_vector exact(font.begin(), font.end());
        byte_vector pixels(256 * 64);
        EXPECT_EQ(test::failure_text([&] { text::render_text(exact, row.text, pixels, 256, 64, 0); }), row.outcome);

        t->set_font("DejaVuSans.ttf");
        t->set_text(row.text);
        const byte_vector before = record(*t).data;
        const std::string name = "hostile" + std::to_string(index++) + ".ttf";
        write_font(name, font);
        const std::string outcome = test::failure_text([&] { t->set_font(name); });
        EXPECT_EQ(outcome, row.outcome);
        EXPECT_EQ(t->get_font(), name);
        if (outcome == drawn_ok)
            EXPECT_EQ(record(*t).data, r8_record(256, 64, pixels));
        else
            EXPECT_EQ(record(*t).data, before);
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
