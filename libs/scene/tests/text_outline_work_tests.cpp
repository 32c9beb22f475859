#include "image_kinds_support.hpp"
#include "thrown_text.hpp"
#include "truetype_writer.hpp"

#include <zvl/scene/internal/assets/images/text/font_tables.hpp>
#include <zvl/scene/internal/assets/images/text/glyph_outlines.hpp>
#include <zvl/scene/internal/assets/images/text/text_rendering.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace zvl;
using test::byte_vector;
using test::contour_point;

constexpr const char* k_too_much_work = "the glyph outlines of the text take too much work to draw";

std::string repeated(const std::string& unit, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += unit;
    return text;
}

// A star of `curves` quadratic curves inside the em box: each runs from an
// inner point to the next around a control point far outside them.
std::vector<contour_point> star(int curves)
{
    std::vector<contour_point> contour;
    for (int i = 0; i < curves; ++i) {
        const double angle = 2 * std::numbers::pi * i / curves;
        const double spike = angle + std::numbers::pi / curves;
        contour.push_back({static_cast<std::int16_t>(500 + 150 * std::cos(angle)),
                           static_cast<std::int16_t>(400 + 150 * std::sin(angle)), true});
        contour.push_back({static_cast<std::int16_t>(500 + 450 * std::cos(spike)),
                           static_cast<std::int16_t>(400 + 450 * std::sin(spike)), false});
    }
    return contour;
}

// `curves` quadratic curves, each from one side of the origin to the other
// around a control point tens of em away: every one crosses any target the
// glyph is drawn into.
std::vector<contour_point> huge_curves(int curves)
{
    std::vector<contour_point> contour;
    for (int i = 0; i < curves; ++i) {
        const std::int16_t side = i % 2 == 0 ? 16000 : -16000;
        contour.push_back({side, 0, true});
        contour.push_back({0, side, false});
    }
    return contour;
}

// A text draws each of its distinct glyphs' outlines once, however often it
// repeats them; with no advance, every further copy lands on the first and
// costs exactly what the second did.
TEST(text_outline_work, each_glyph_is_loaded_and_flattened_once_per_text)
{
    const byte_vector dejavu = test::file_bytes(test::k_dejavu_sans);
    const byte_vector inconsolata = test::file_bytes(test::k_inconsolata);
    const byte_vector stars = test::truetype_font({star(400)}, {.advance = 0});
    const struct {
        const char* name;
        const byte_vector& font;
        std::string unit;
        std::size_t glyphs;
    } rows[] = {
        {"TrueType", dejavu, "@", 1},
        {"TrueType, four glyphs kerned", dejavu, "AVAWAY", 4},
        {"CFF", inconsolata, "@", 1},
        {"a star of 400 curves", stars, "A", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        byte_vector pixels(64 * 64);
        const text::outline_work work = text::render_text(row.font, repeated(row.unit, 200), pixels, 64, 64, 0);
        EXPECT_EQ(work.loads, row.glyphs);
        EXPECT_EQ(work.flattenings, row.glyphs);
        EXPECT_NE(pixels, byte_vector(pixels.size(), 0));
    }

    byte_vector pixels(64 * 64);
    const text::outline_work once = text::render_text(stars, "A", pixels, 64, 64, 0);
    const text::outline_work twice = text::render_text(stars, "AA", pixels, 64, 64, 0);
    const text::outline_work often = text::render_text(stars, repeated("A", 200), pixels, 64, 64, 0);
    EXPECT_GT(once.points, 400u);
    EXPECT_EQ(often.points, once.points + 199 * (twice.points - once.points));
}

// A glyph placed by one drawing at many positions, across and beyond every
// edge of the target, covers exactly what each placement does on its own
// with a drawing that meets the glyph for the first time.
TEST(text_outline_work, a_glyph_placed_again_covers_what_it_covers_placed_first)
{
    const struct {
        const char* name;
        std::filesystem::path path;
    } fonts[] = {{"TrueType", test::k_dejavu_sans}, {"CFF", test::k_inconsolata}};
    constexpr int width = 96;
    constexpr int height = 64;
    for (const auto& [name, path] : fonts) {
        const byte_vector bytes = test::file_bytes(path);
        const auto face = text::outline_face::open(bytes);
        ASSERT_NE(face, nullptr);
        const text::font_tables tables(bytes);
        for (const char32_t c : {U'@', U'g', U'&', U'W'}) {
            SCOPED_TRACE(testing::Message() << name << " U+" << std::hex << static_cast<unsigned>(c));
            const std::uint32_t glyph = face->glyph(c);
            const float scale = 80.f / static_cast<float>(face->ascent() - face->descent());
            byte_vector reused(width * height);
            byte_vector fresh(width * height);
            text::glyph_drawing drawing(*face, scale, reused, width, height);
            int placements = 0;
            for (const std::int64_t pen_x : {-60, -30, -5, 0, 20, 45, 70, 90, 120})
                for (const std::int64_t baseline : {-20, 10, 40, 63, 75, 110}) {
                    EXPECT_EQ(drawing.draw(glyph, tables.header_box(glyph), pen_x, baseline), text::glyph_drawn::yes);
                    text::glyph_drawing alone(*face, scale, fresh, width, height);
                    EXPECT_EQ(alone.draw(glyph, tables.header_box(glyph), pen_x, baseline), text::glyph_drawn::yes);
                    ASSERT_EQ(reused, fresh) << pen_x << ", " << baseline;
                    ++placements;
                }
            EXPECT_EQ(drawing.work().loads, 1u);
            EXPECT_EQ(drawing.work().flattenings, 1u);
            EXPECT_NE(reused, byte_vector(reused.size(), 0));
            EXPECT_GT(placements, 50);
        }
    }
}

// Outlines that cost far more than any text of a font made for reading are
// refused once the draw's work passes the budget, whether one glyph is
// repeated or many distinct glyphs are drawn once each, with what was drawn
// before left in the target.
TEST(text_outline_work, outline_work_past_the_budget_is_refused_with_a_clear_error)
{
    // Without advances every glyph lands on the first, at the scale of one
    // line.
    constexpr int distinct = 40;
    const byte_vector font =
        test::truetype_font(std::vector<std::vector<contour_point>>(distinct, huge_curves(2000)), {.advance = 0});
    std::string all;
    for (int i = 0; i < distinct; ++i)
        all += static_cast<char>('A' + i);

    byte_vector pixels(64 * 64);
    const text::outline_work one = text::render_text(font, "A", pixels, 64, 64, 0);
    EXPECT_EQ(one.loads, 1u);
    EXPECT_LT(one.points, text::glyph_drawing::k_work_budget / 8) << "one glyph alone is drawn";
    EXPECT_NE(pixels, byte_vector(pixels.size(), 0));

    for (const std::string& text : {all, repeated("A", 200)}) {
        SCOPED_TRACE(text.substr(0, 8));
        std::fill(pixels.begin(), pixels.end(), 0x55);
        EXPECT_EQ(test::thrown_text<std::runtime_error>([&] { text::render_text(font, text, pixels, 64, 64, 0); }),
                  k_too_much_work);
        EXPECT_NE(pixels, byte_vector(pixels.size(), 0)) << "the glyphs drawn before are kept";
        EXPECT_NE(pixels, byte_vector(pixels.size(), 0x55)) << "the target was cleared and drawn into";
    }
}

// A glyph of four points that covers any target many times over, drawn
// again at the same place by a text without advances or without line
// height, fills the whole target at every copy: the copies that keep the
// pixels filled within the budget are drawn, one more is refused with what
// was drawn before left in the target.
TEST(text_outline_work, pixels_filled_past_the_fill_budget_are_refused_with_a_clear_error)
{
    constexpr int side = 64;
    constexpr std::uint64_t area = side * side;
    const std::vector<contour_point> box = {
        {-16000, -16000, true}, {-16000, 16000, true}, {16000, 16000, true}, {16000, -16000, true}};
    const byte_vector font = test::truetype_font({box}, {.ascent = 1, .descent = 0, .advance = 0});
    const std::uint64_t budget = text::glyph_drawing::k_fill_per_area * area + text::glyph_drawing::k_fill_allowance;
    const int copies_within = static_cast<int>(budget / area);
    ASSERT_LT(copies_within, 1000) << "a small target shows the bound with few copies";

    const struct {
        const char* name;
        std::string unit;
    } rows[] = {{"one line", "A"}, {"lines stacked on one baseline", "A\n"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        byte_vector pixels(area);
        const text::outline_work few = text::render_text(font, repeated(row.unit, 3), pixels, side, side, 0);
        EXPECT_EQ(few.pixels, 3 * area);
        EXPECT_EQ(pixels, byte_vector(area, 255));

        const text::outline_work most =
            text::render_text(font, repeated(row.unit, copies_within), pixels, side, side, 0);
        EXPECT_EQ(most.pixels, copies_within * area);
        EXPECT_LT(most.points, text::glyph_drawing::k_work_budget / 8) << "the outlines alone are cheap";

        std::fill(pixels.begin(), pixels.end(), 0x55);
        EXPECT_EQ(test::thrown_text<std::runtime_error>(
                      [&] { text::render_text(font, repeated(row.unit, copies_within + 1), pixels, side, side, 0); }),
                  k_too_much_work);
        EXPECT_EQ(pixels, byte_vector(area, 255)) << "the copies drawn before are kept";
    }
}

} // namespace
