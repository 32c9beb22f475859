// Curve operations on lip outlines.

#include <zvl/recognizer/internal/features/face/lip_curves.hpp>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace zvl::features;

// Gives n values from 0 to exactly 1 in even steps; table(9) steps by 1 / 8. n must be at least 2,
// because n - 1 is the divisor.
std::vector<float> table(int n)
{
    std::vector<float> t(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        t[static_cast<std::size_t>(k)] = static_cast<float>(k) / static_cast<float>(n - 1);
    return t;
}

// An uneven arc: x from 0 to 58 in steps of 2, y a bump.
curve bump(int n = 30)
{
    curve c;
    for (int i = 0; i < n; ++i)
        c.emplace_back(2.f * static_cast<float>(i), 10.f * std::sin(0.1f * static_cast<float>(i * i) / 3.f));
    return c;
}

// A failed ASSERT_TRUE leaves this helper but not the test that calls it, so the caller goes on
// after a failure.
void expect_finite(const curve& c)
{
    for (const auto& p : c)
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST(lip_curves, resampling_keeps_the_ends_and_a_lone_point_comes_back_with_zeros)
{
    const curve c = bump();
    const curve r = resample_by_table(c, table(201));
    ASSERT_EQ(r.size(), 201u);
    EXPECT_EQ(r.front(), c.front());
    EXPECT_EQ(r.back(), c.back());

    const curve lone = resample_by_table(curve{{3.f, 4.f}}, table(4));
    EXPECT_EQ(lone, (curve{{3.f, 4.f}, {0.f, 0.f}, {0.f, 0.f}, {0.f, 0.f}}));

    // Repeated points add steps of no length: nothing divides by zero.
    curve repeated = {{0.f, 0.f}, {0.f, 0.f}, {4.f, 0.f}, {4.f, 0.f}, {8.f, 2.f}};
    const curve rr = resample_by_table(repeated, table(9));
    expect_finite(rr);
    EXPECT_EQ(rr.front(), cv::Point2f(0.f, 0.f));
    EXPECT_EQ(rr.back(), cv::Point2f(8.f, 2.f));
    expect_finite(resample_at_positions_of(repeated, repeated));
    expect_finite(symmetrize_about_chord(repeated));
    // Five equal points have a total length of 0, so scaling positions by that length would give 0
    // / 0.
    expect_finite(resample_by_table(curve(5, {2.f, 2.f}), table(9)));
}

TEST(lip_curves, interpolation_extends_the_first_segment_and_keeps_the_start_value_above_the_table)
{
    // -1 continues the first slope of 20: 10 - 20 = -10. 0.25 is halfway from 10 to 20 and 0.75
    // halfway from 20 to 40. 1.5 lies past the last entry and gives 0, neither the last value 40
    // nor the 60 that the last slope would reach.
    const std::vector<float> t{0.f, 0.5f, 1.f}, v{10.f, 20.f, 40.f};
    const std::vector<float> q{-1.f, 0.25f, 0.75f, 1.5f};
    EXPECT_EQ(interpolate_by_table(q, t, v), (std::vector<float>{-10.f, 15.f, 30.f, 0.f}));
}

TEST(lip_curves, symmetrising_keeps_ends_straight_lines_and_symmetric_curves)
{
    // These points lie on the chord, so there is no offset to even out, and their uneven spacing
    // along it must survive.
    const curve straight = {{0.f, 0.f}, {1.f, 1.f}, {3.f, 3.f}, {6.f, 6.f}};
    const curve s = symmetrize_about_chord(straight);
    for (std::size_t i = 0; i < s.size(); ++i) {
        EXPECT_NEAR(s[i].x, straight[i].x, 1e-5f);
        EXPECT_NEAR(s[i].y, straight[i].y, 1e-5f);
    }
    const curve arch = {{0.f, 0.f}, {1.f, -2.f}, {3.f, -3.f}, {5.f, -2.f}, {6.f, 0.f}};
    const curve a = symmetrize_about_chord(arch);
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i].x, arch[i].x, 1e-5f);
        EXPECT_NEAR(a[i].y, arch[i].y, 1e-5f);
    }
    // A lopsided arch becomes even: mirrored points have equal offsets.
    const curve lopsided = {{0.f, 0.f}, {1.f, -4.f}, {3.f, -3.f}, {5.f, -1.f}, {6.f, 0.f}};
    // Points i and 20 - i are mirror partners, and point 10 is its own. The chord runs along y =
    // 0, so y is the offset itself.
    const curve even = symmetrize_about_chord(resample_by_table(lopsided, table(21)));
    EXPECT_EQ(even.front(), cv::Point2f(0.f, 0.f));
    EXPECT_EQ(even.back(), cv::Point2f(6.f, 0.f));
    for (std::size_t i = 0; i < even.size(); ++i)
        EXPECT_NEAR(even[i].y, even[even.size() - 1 - i].y, 0.05f) << i;

    // No chord: the curve comes back as it is.
    const curve loop = {{0.f, 0.f}, {2.f, -2.f}, {4.f, 0.f}, {0.f, 0.f}};
    // Start and end coincide, so the chord has no length and no direction to mirror about; the
    // result must equal the input exactly.
    EXPECT_EQ(symmetrize_about_chord(loop), loop);
}

TEST(lip_curves, raised_cosine_recomputes_only_the_inner_points)
{
    const curve c = bump();
    const curve one = smooth_raised_cosine(c, 1);
    for (std::size_t i = 0; i < c.size(); ++i) {
        EXPECT_NEAR(one[i].x, c[i].x, 1e-5f);
        EXPECT_NEAR(one[i].y, c[i].y, 1e-5f);
    }
    const curve five = smooth_raised_cosine(c, 5);
    for (std::size_t i = 0; i < c.size(); ++i) {
        // With 30 points and a width of 5, points 6 to 24 are recomputed; 0 to 5 and 25 to 29 must
        // be unchanged copies, hence the exact comparison.
        if (i >= 6 && i <= 24)
            EXPECT_NE(five[i].y, c[i].y) << i;
        else
            EXPECT_EQ(five[i], c[i]) << i;
    }
}

TEST(lip_curves, extension_to_the_corners_needs_room_on_both_sides)
{
    const curve inner = {{10.f, 5.f}, {12.f, 6.f}, {14.f, 6.f}, {16.f, 5.f}}; // density 4 / 6
    struct extend_case {
        const char* name;
        cv::Point2f start, end;
        std::size_t size;
    };
    // The gap from 1 to 10 is 9, which times 4 / 6 makes 6 new points, and the gap from 16 to 25
    // gives the same. The sixth of each would fall on the inner line's own end and is left out: 5
    // + 4 + 5 = 14. Room on one side is not enough; the line then comes back unchanged.
    const extend_case cases[] = {
        {"room on both sides", {1.f, 2.f}, {25.f, 2.f}, 4u + 6u + 6u - 2u},
        {"reaches the start already", {10.5f, 2.f}, {25.f, 2.f}, 4u},
        {"no room on the right", {1.f, 2.f}, {16.5f, 2.f}, 4u},
    };
    for (const auto& c : cases) {
        const curve out = extend_to_corners(inner, c.start, c.end);
        ASSERT_EQ(out.size(), c.size) << c.name;
        EXPECT_EQ(std::vector(out.begin() + static_cast<long>(c.size == 4 ? 0 : 5),
                              out.begin() + static_cast<long>(c.size == 4 ? 4 : 9)),
                  inner)
            << c.name;
    }
    const curve out = extend_to_corners(inner, {1.f, 2.f}, {25.f, 2.f});
    // The line begins one step in from the corner, not on it: (1, 2) plus a sixth of (9, 3) is
    // (2.5, 2.5).
    EXPECT_EQ(out.front(), cv::Point2f(1.f, 2.f) + (1.f / 6.f) * (cv::Point2f(10.f, 5.f) - cv::Point2f(1.f, 2.f)));
    // An inner line without width cannot set a density.
    const curve upright = {{5.f, 1.f}, {5.f, 4.f}};
    EXPECT_EQ(extend_to_corners(upright, {0.f, 0.f}, {10.f, 0.f}), upright);
}

TEST(lip_curves, split_gives_upper_and_lower_lines_from_corner_to_corner)
{
    cv::Mat lips = cv::Mat::zeros(60, 120, CV_8UC1);
    // Half axes of 50 and 14 about (60, 30) put the corners at x = 10 and 110. Image y grows
    // downwards, so the upper line has y below 30; the corners sit at the centre height and are
    // left out of those checks.
    cv::ellipse(lips, {60, 30}, {50, 14}, 0, 0, 360, cv::Scalar(255), cv::FILLED);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(lips, contours, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
    ASSERT_EQ(contours.size(), 1u);
    lip_split_buffers buffers;
    const auto [upper, lower] = split_lip_contour(contours[0], buffers);
    ASSERT_GT(upper.size(), 2u);
    ASSERT_GT(lower.size(), 2u);
    for (const curve* line : {&upper, &lower}) {
        EXPECT_EQ(line->front().x, 10.f);
        EXPECT_EQ(line->back().x, 110.f);
        EXPECT_TRUE(std::is_sorted(line->begin(), line->end(), [](const auto& a, const auto& b) { return a.x < b.x; }));
    }
    for (std::size_t i = 1; i + 1 < upper.size(); ++i)
        EXPECT_LT(upper[i].y, 30.f);
    for (std::size_t i = 1; i + 1 < lower.size(); ++i)
        EXPECT_GT(lower[i].y, 30.f);
}

TEST(lip_curves, split_edge_cases)
{
    lip_split_buffers buffers;
    // Both sides have the same mean y: line_b, the side walked second, wins.
    const std::vector<cv::Point> diamond = {{0, 10}, {10, 6}, {20, 6}, {30, 6}, {40, 10}, {30, 2}, {20, 10}, {10, 6}};
    const auto [upper, lower] = split_lip_contour(diamond, buffers);
    ASSERT_FALSE(upper.empty());
    // Compare before the next split, which is handed the same buffers.
    EXPECT_EQ(upper, buffers.line_b);
    EXPECT_EQ(lower, buffers.line_a);

    // One point lies in both corners and ends up in the right one only.
    const auto [u, l] = split_lip_contour(std::vector<cv::Point>{{5, 5}}, buffers);
    EXPECT_TRUE(u.empty());
    EXPECT_TRUE(l.empty());
    EXPECT_TRUE(split_lip_contour(std::vector<cv::Point>{}, buffers).first.empty());
}

} // namespace
