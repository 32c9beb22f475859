/*
 * Checks how ratios are snapped, how a pair of rectangles is cropped to one aspect ratio, and
 * where the resulting transformations place an image on a surface. Many of the tests are tables of
 * literal inputs and results, walked by a loop that calls the function under test once per row.
 * The snapping and cropping functions for lengths and rectangles write over their arguments, so
 * the loops hand them copies and keep the row for comparison. The last tests build an RGBA image
 * through a shared helper and follow one corner of its basis into the target.
 */
#include <zvl/types/full_image.hpp>
#include <zvl/types/rect_fitting.hpp>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <stdexcept>

namespace {

using zvl::fit_mode;
using zvl::pixel_rect;

TEST(snap_aspect_ratio, prefers_the_integer_then_the_listed_ratios)
{
    struct row {
        float v, tolerance, expected;
    };
    // The tolerance is not a plain distance: 2.015 lies 0.015 from 2, more than 0.01, and still
    // snaps, while relative to 2 it is only 0.75% off. 1.36 is about 2% away from 4/3 and comes
    // back unchanged.
    const row rows[] = {
        {1.34f, 0.01f, 1.3333334f}, {1.36f, 0.01f, 1.36f},           {2.015f, 0.01f, 2.f},
        {1.004f, 0.01f, 1.f},       {1.7777778f, 0.01f, 1.7777778f}, {1.1430f, 0.01f, 1.1428572f},
    };
    for (const row& r : rows)
        EXPECT_EQ(zvl::snap_aspect_ratio(r.v, r.tolerance), r.expected) << r.v;
}

TEST(snap_size_ratio, nudges_lengths_to_a_simple_ratio)
{
    struct row {
        std::int32_t a, b, expected_a, expected_b;
    };
    // In the first row the longer side stays and the shorter one becomes 12 / 1.5 = 8. A zero
    // length must come back as it was.
    const row rows[] = {
        {9, 12, 8, 12},         // 12/9 becomes 3/2
        {1280, 720, 1280, 720}, // 16:9 is far from every target: left alone
        {640, 480, 640, 480},   // exactly 4:3
        {0, 12, 0, 12},         // no ratio to snap
    };
    for (const row& r : rows) {
        std::int32_t a = r.a, b = r.b;
        zvl::snap_size_ratio(a, b);
        EXPECT_EQ(a, r.expected_a) << r.a << " " << r.b;
        EXPECT_EQ(b, r.expected_b) << r.a << " " << r.b;
    }
}

TEST(fit_rects_aspect_ratio, crops_both_rectangles_about_their_centres)
{
    struct row {
        pixel_rect a, b;
        int mode;
        pixel_rect expected_a, expected_b;
    };
    const pixel_rect hd{0, 0, 1280, 720}, portrait{0, 0, 720, 1280};
    // In these rows modes 0 and 2 keep the first rectangle and crop the second, modes 1 and 3 do
    // the reverse, and mode 7 crops both to a 720 x 720 square. For hd against 640 x 480, mode 0
    // gives a height of 640 * 720 / 1280 = 360 and a top of (480 - 360) / 2 = 60. Against the
    // portrait the offset is (1280 - 405) / 2 = 437.5, which rounds up to 438. An empty first
    // rectangle has no ratio, so both stay untouched.
    const row rows[] = {
        {hd, {0, 0, 640, 480}, 0, hd, {0, 60, 640, 360}},
        {hd, {0, 0, 640, 480}, 2, hd, {0, 60, 640, 360}},
        {hd, {0, 0, 640, 480}, 3, {160, 0, 960, 720}, {0, 0, 640, 480}},
        {{0, 0, 640, 480}, {0, 0, 256, 144}, 2, {0, 0, 640, 480}, {32, 0, 192, 144}},
        {hd, portrait, 0, hd, {0, 438, 720, 405}},
        {hd, portrait, 2, hd, {0, 438, 720, 405}},
        {hd, portrait, 1, {438, 0, 405, 720}, portrait},
        {hd, portrait, 3, {438, 0, 405, 720}, portrait},
        {hd, portrait, 7, {280, 0, 720, 720}, {0, 280, 720, 720}},
        {{0, 0, 0, 720}, portrait, 2, {0, 0, 0, 720}, portrait},
    };
    for (const row& r : rows) {
        pixel_rect a = r.a, b = r.b;
        zvl::fit_rects_aspect_ratio(a, b, static_cast<fit_mode>(r.mode));
        EXPECT_EQ(a, r.expected_a) << "mode " << r.mode << " b " << r.b.width << "x" << r.b.height;
        EXPECT_EQ(b, r.expected_b) << "mode " << r.mode << " b " << r.b.width << "x" << r.b.height;
    }
}

TEST(fit_rects_aspect_ratio, keeps_lengths_positive_for_a_very_narrow_first_rectangle)
{
    // The second width rounds to 0; the first keeps at least one pixel and
    // the ratio nudge skips the empty length instead of dividing by it.
    pixel_rect a{0, 0, 8, 720}, b{0, 0, 24, 24};
    zvl::fit_rects_aspect_ratio(a, b, fit_mode::fit_height);
    // Both results sit on the old centres: b collapses to x = 24 / 2 = 12, since 24 * 8 / 720 is
    // about 0.27, and the single pixel left of a starts at x = 4.
    EXPECT_EQ(a, (pixel_rect{4, 0, 1, 720}));
    EXPECT_EQ(b, (pixel_rect{12, 0, 0, 24}));
}

// Rectangles anywhere in 32 bits: the fit is worked out in 64 bits, and
// one whose result leaves 32 bits is refused with both rectangles as they
// were.
TEST(fit_rects_aspect_ratio, refuses_results_beyond_32_bits_and_keeps_the_rectangles)
{
    struct row {
        const char* what;
        pixel_rect a, b;
        int mode;
    };
    constexpr std::int32_t max = INT32_MAX, min = INT32_MIN;
    // The first row's centre is 2^30 + 1 + (2^31 - 1) / 2 = 2^31 + 0.5, just past INT32_MAX. In
    // the fourth, a width of -2 puts the centre at INT32_MIN - 1.
    const row rows[] = {
        {"centre past the largest x", {(1 << 30) + 1, 0, max, 16}, {0, 0, 1, 16}, 99},
        {"second centred past the largest x", {0, 0, min, 16}, {1 << 30, 0, max, 16}, 99},
        {"centre past the largest y", {0, max, 16, max}, {0, 0, 16, 2}, 0},
        {"centre below the smallest x", {min, 0, -2, 16}, {0, 0, max, 16}, 3},
        {"scaled width below 32 bits", {0, 0, 1, 16}, {0, 0, min, 16}, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        pixel_rect a = r.a, b = r.b;
        EXPECT_THROW(zvl::fit_rects_aspect_ratio(a, b, static_cast<fit_mode>(r.mode)), std::invalid_argument);
        // Neither rectangle may be written until both results are known to fit; storing a before
        // checking b would break this.
        EXPECT_EQ(a, r.a);
        EXPECT_EQ(b, r.b);
    }
    // At the edges of 32 bits with every result inside: fitted as usual.
    pixel_rect a{max - 1000, 0, 1000, 1000}, b{0, min, 500, 1000};
    zvl::fit_rects_aspect_ratio(a, b, fit_mode::fit_inside);
    EXPECT_EQ(a, (pixel_rect{max - 1000, 0, 1000, 1000}));
    // The second rectangle is cropped to 500 x 500, so its top moves down by (1000 - 500) / 2 =
    // 250 from INT32_MIN.
    EXPECT_EQ(b, (pixel_rect{0, min + 250, 500, 500}));
}

TEST(make_ndc_transformation, maps_image_corners_into_the_surface)
{
    struct row {
        pixel_rect surface, image;
        fit_mode mode;
        zvl::point2d corner, expected;
    };
    const pixel_rect portrait{0, 0, 720, 1280}, landscape{0, 0, 1280, 720};
    // The surface spans -1 to 1 with y pointing up, so the image's top-left lands at (-1, 1).
    // Fitted inside, the landscape image is 405 high and leaves 437.5 rows above it: 1 - 2 * 437.5
    // / 1280 = 0.3164. Filling makes it 2275.6 wide, so its left edge is at -777.8, and -1 - 2 *
    // 777.8 / 720 = -3.1605.
    const row rows[] = {
        {portrait, portrait, fit_mode::fit_height, {0, 0}, {-1.f, 1.f}},
        {portrait, portrait, fit_mode::fit_height, {720, 1280}, {1.f, -1.f}},
        {portrait, landscape, fit_mode::fit_inside, {0, 0}, {-1.f, 0.3164f}},
        {portrait, landscape, fit_mode::fill, {0, 0}, {-3.1605f, 1.f}},
    };
    for (const row& r : rows) {
        zvl::point2d p = zvl::make_ndc_transformation(r.surface, r.image, r.mode) * r.corner;
        EXPECT_NEAR(p.x, r.expected.x, 1e-4);
        EXPECT_NEAR(p.y, r.expected.y, 1e-4);
    }
}

zvl::full_image_t rgba_image(std::uint32_t width, std::uint32_t height, std::int32_t face_orientation)
{
    zvl::image_format format(width, height, zvl::camera_orientation::deg_0, false, face_orientation);
    // The width is widened before the multiplication, so the byte count at four bytes a pixel is
    // not computed in 32 bits.
    return zvl::full_image_t(zvl::bpc8_image_t(zvl::make_color_plane(std::size_t(width) * height * 4),
                                               zvl::interfaces::pixel_format::rgba, format));
}

TEST(make_fitted_image_transformation, fits_the_turned_basis_into_the_target)
{
    struct row {
        const char* what;
        std::int32_t face_orientation, width, height;
        pixel_rect expected_rect;
        // Where the basis's top-left corner (-320, -240) lands.
        zvl::point2d expected_corner;
    };
    // In the first row the scale is 144 / 480 = 0.3, which makes the image 192 wide and leaves
    // (256 - 192) / 2 = 32 on each side.
    const row rows[] = {
        {"letterboxed, no turn", 0, 256, 144, {32, 0, 192, 144}, {32.f, 0.f}},
        // Face orientation 90 and angle 0 fit with a = 270: the basis is
        // fitted as 480 x 640, fills the portrait target, and its top-left
        // corner turns to the target's bottom-left.
        {"turned by 270", 90, 480, 640, {0, 0, 480, 640}, {0.f, 640.f}},
    };
    for (const row& r : rows) {
        auto fitted = zvl::make_fitted_image_transformation(rgba_image(640, 480, r.face_orientation), r.width, r.height,
                                                            0, fit_mode::fit_inside);
        EXPECT_EQ(fitted.rect, r.expected_rect) << r.what;
        zvl::point2d p = fitted.transform * zvl::point2d{-320.f, -240.f};
        EXPECT_NEAR(p.x, r.expected_corner.x, 1e-3) << r.what;
        EXPECT_NEAR(p.y, r.expected_corner.y, 1e-3) << r.what;
    }
}

TEST(make_fitted_image_transformation, takes_any_angle_and_face_orientation)
{
    // The turn is the difference of the two, taken modulo 360 whatever
    // their size: INT32_MAX - INT32_MIN leaves 32 bits.
    auto fitted = zvl::make_fitted_image_transformation(rgba_image(640, 480, INT32_MIN), 480, 640, INT32_MAX,
                                                        fit_mode::fit_inside);
    // The difference is 2^32 - 1, which leaves 255 modulo 360. The results are compared exactly,
    // so both calls have to reach the same angle before the matrix is built.
    auto same = zvl::make_fitted_image_transformation(
        rgba_image(640, 480, 0), 480, 640, static_cast<std::int32_t>((std::int64_t{INT32_MAX} - INT32_MIN) % 360),
        fit_mode::fit_inside);
    EXPECT_EQ(fitted.rect, same.rect);
    zvl::point2d p = fitted.transform * zvl::point2d{-320.f, -240.f};
    zvl::point2d q = same.transform * zvl::point2d{-320.f, -240.f};
    EXPECT_EQ(p.x, q.x);
    EXPECT_EQ(p.y, q.y);
}

TEST(make_fitted_image_transformation, refuses_a_valueless_image)
{
    zvl::full_image_t image = rgba_image(4, 4, 0);
    struct thrower {
        operator zvl::yuv_image_t() const { throw 1; }
    };
    try {
        // The conversion throws while the new alternative is being constructed, after the old one
        // is gone, and that leaves the variant without a value.
        image.image.emplace<zvl::yuv_image_t>(thrower{});
    } catch (int) {
    }
    // Without this check the next expectation could pass or fail on an ordinary image and say
    // nothing about the valueless state.
    ASSERT_TRUE(image.image.valueless_by_exception());
    EXPECT_THROW(zvl::make_fitted_image_transformation(image, 10, 10, 0, fit_mode::fit_inside), std::runtime_error);
}

} // namespace
