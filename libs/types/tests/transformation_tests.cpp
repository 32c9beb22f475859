/*
 * Pins down the conventions of the 3x3 transformation: element order, composition order, rotation
 * direction, rounding, and what is refused. Matrices are written row by row with the translation
 * in elements 2 and 5, and two helpers compare either whole matrices or a single mapped point
 * within a tolerance. Expected values are literals worked out by hand, so a changed sign or order
 * shows up as a wrong number. The final tests go through the shared-pointer interface and expect
 * the same conventions there.
 */
#include <zvl/types/transformation.hpp>
#include <zvl/utils/log.hpp>

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace {

using zvl::pixel_rect;
using zvl::point2d;
using zvl::transformation;
using mat = transformation::mat_t;

void expect_mat_near(const transformation& t, const mat& expected, float tol = 1e-6f)
{
    // The tolerance is absolute and applies per element, so callers pass a larger one where
    // rounding builds up through trigonometry or an inverse.
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(t.get_mat()[i], expected[i], tol) << "element " << i << " of " << t.to_string();
}

void expect_point(const transformation& t, point2d in, point2d expected, float tol = 1e-4f)
{
    point2d out = t * in;
    EXPECT_NEAR(out.x, expected.x, tol);
    EXPECT_NEAR(out.y, expected.y, tol);
}

TEST(transformation, composition_applies_left_operand_first)
{
    transformation a(mat{2, 0, 0, 0, 3, 0, 0, 0, 1});
    transformation b(mat{1, 0, 5, 0, 1, 7, 0, 0, 1});
    // With a first, (1, 1) scales to (2, 3) and then shifts to (7, 10). With b first it shifts to
    // (6, 8) and then scales to (12, 24).
    expect_point(a >> b, {1, 1}, {7, 10});
    expect_point(b >> a, {1, 1}, {12, 24});
}

TEST(transformation, affine_constructor_scales_translates_then_rotates)
{
    transformation t(2.f, 3.f, 5.f, 7.f, transformation::deg_90, false, false);
    // A point goes to (2x + 5, 3y + 7), and the quarter turn takes (x, y) to (-y, x), which gives
    // (-3y - 7, 2x + 5).
    expect_mat_near(t, {0, -3, -7, 2, 0, 5, 0, 0, 1});

    // Angle 0 is built without trigonometry: exact values.
    transformation flipped(2.f, 3.f, 5.f, 7.f, transformation::deg_0, true, false);
    // The flip negates the x scale but leaves the translation of 5 as it is, so mirroring comes
    // before the shift.
    EXPECT_EQ(flipped.get_mat(), (mat{-2, 0, 5, 0, 3, 7, 0, 0, 1}));
}

TEST(transformation, extract_affine_coeffs)
{
    auto c = transformation(2.f, 3.f, 5.f, 7.f, transformation::deg_90, false, false).extract_affine_coeffs();
    ASSERT_TRUE(c.has_value());
    EXPECT_NEAR(c->scale_x, 2.f, 1e-5f);
    EXPECT_NEAR(c->scale_y, 3.f, 1e-5f);
    // The coefficients report the translation after the turn: (5, 7) given to the constructor
    // comes back as (-7, 5).
    EXPECT_NEAR(c->translate_x, -7.f, 1e-5f);
    EXPECT_NEAR(c->translate_y, 5.f, 1e-5f);
    EXPECT_EQ(c->angle, transformation::deg_90);
    EXPECT_FALSE(c->flip_x);
    EXPECT_FALSE(c->flip_y);

    // A mirror in x is reported as a half turn plus a mirror in y: scaling by (2, -3) and turning
    // by 180 degrees gives (-2, 3) again. Code that reads the coefficients must not expect the
    // flags it passed in.
    auto d = transformation(mat{-2, 0, 0, 0, 3, 0, 0, 0, 1}).extract_affine_coeffs();
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->angle, transformation::deg_180);
    EXPECT_TRUE(d->flip_y);
    EXPECT_FLOAT_EQ(d->scale_x, 2.f);
    EXPECT_FLOAT_EQ(d->scale_y, 3.f);

    // There are no coefficients for a turn that is not a multiple of 90 degrees, nor for a matrix
    // with a perspective term in its bottom row.
    EXPECT_FALSE(transformation(static_cast<transformation::rotate_t>(30)).extract_affine_coeffs().has_value());
    EXPECT_FALSE(transformation(mat{1, 0, 0, 0, 1, 0, 0.5f, 0, 1}).extract_affine_coeffs().has_value());
}

TEST(transformation, extracted_coeffs_rebuild_the_matrix)
{
    // The four turns with and without a y mirror are enough here, because an x mirror is expressed
    // as one of these combinations.
    for (int angle : {0, 90, 180, 270}) {
        for (bool flip_y : {false, true}) {
            transformation t(1.5f, 0.5f, 3.f, -4.f, static_cast<transformation::rotate_t>(angle), false, flip_y);
            auto c = t.extract_affine_coeffs();
            ASSERT_TRUE(c.has_value()) << angle << " " << flip_y;
            // The coefficients carry the matrix's own translation column.
            transformation rebuilt = transformation(c->scale_x, c->scale_y, 0.f, 0.f, c->angle, false, c->flip_y) >>
                                     transformation(mat{1, 0, c->translate_x, 0, 1, c->translate_y, 0, 0, 1});
            expect_mat_near(rebuilt, t.get_mat(), 1e-5f);
        }
    }
}

TEST(transformation, affine_coeffs_compare_with_relative_tolerance)
{
    transformation::affine_coeffs_t a{100.f, 1.f, 0.f, 0.f, transformation::deg_90, false, false};
    auto b = a;
    // A difference of 0.09 on a scale of 100 still compares equal and 0.2 does not, while the
    // flags have to match exactly.
    b.scale_x = 100.09f;
    EXPECT_TRUE(a == b);
    b.scale_x = 100.2f;
    EXPECT_FALSE(a == b);
    b = a;
    b.flip_y = true;
    EXPECT_FALSE(a == b);
}

// One mapping from src to dst with its turn and flips, together with a point in src coordinates
// and the place in dst coordinates where it must land.
struct rect_case {
    pixel_rect src, dst;
    int angle;
    bool flip_x, flip_y;
    point2d in, out;
};

class transformation_rects : public testing::TestWithParam<rect_case> {};

TEST_P(transformation_rects, maps_points)
{
    const rect_case& c = GetParam();
    transformation t(c.src, c.dst, static_cast<transformation::rotate_t>(c.angle), c.flip_x, c.flip_y);
    expect_point(t, c.in, c.out);
}

// In the turned cases the point is taken relative to the centre of src: (0, 0) becomes (-320,
// -240), turns to (240, -320), and lands at (480, 0) once the centre (240, 320) of dst is added.
// The three corners together fix the direction of the turn. In the last case the scale is 0.5 and
// the y mirror sends the top edge to the bottom, y = 50.
INSTANTIATE_TEST_SUITE_P(
    cases, transformation_rects,
    testing::Values(rect_case{{10, 20, 100, 50}, {0, 0, 100, 50}, 0, false, false, {10, 20}, {0, 0}},
                    rect_case{{0, 0, 100, 50}, {0, 0, 100, 50}, 0, true, false, {0, 0}, {100, 0}},
                    rect_case{{0, 0, 640, 480}, {0, 0, 480, 640}, 90, false, false, {0, 0}, {480, 0}},
                    rect_case{{0, 0, 640, 480}, {0, 0, 480, 640}, 90, false, false, {640, 0}, {480, 640}},
                    rect_case{{0, 0, 640, 480}, {0, 0, 480, 640}, 90, false, false, {0, 480}, {0, 0}},
                    rect_case{{0, 0, 100, 100}, {0, 0, 50, 50}, 0, false, true, {0, 0}, {0, 50}}));

TEST(transformation, equal_rects_without_rotation_give_exact_identity)
{
    pixel_rect r{3, 4, 17, 9};
    EXPECT_EQ(transformation(r, r, transformation::deg_0, false, false), transformation());
}

TEST(transformation, transform_rect_rounds_half_away_from_zero)
{
    transformation id;
    // A rectangle with one empty side keeps its position but loses both lengths.
    EXPECT_EQ(id.transform_rect({5, 5, 0, 10}), (pixel_rect{5, 5, 0, 0}));
    transformation up(mat{1, 0, 0, 0, 1, -7.5f, 0, 0, 1});
    // The edges are rounded, not the size: the top -7.5 goes to -8 and the bottom 2.5 goes to 3,
    // so the height becomes 11 although 10 went in.
    EXPECT_EQ(up.transform_rect({0, 0, 10, 10}), (pixel_rect{0, -8, 10, 11}));
    // A quarter turn swaps the corners; the result is still normalised.
    transformation r(transformation::deg_90);
    EXPECT_EQ(r.transform_rect({0, 0, 10, 20}), (pixel_rect{-20, 0, 20, 10}));
}

// A host's rectangles may lie anywhere in 32 bits: centres and far corners
// are worked out wider, and a rectangle that maps outside 32 bits is
// refused rather than wrapped.
TEST(transformation, rects_at_the_edges_of_32_bits)
{
    constexpr std::int32_t max = INT32_MAX;
    // Both centres lie at 2^31, past the last 32-bit value.
    transformation shifted({max - 1, 0, 4, 4}, {max - 3, 0, 8, 4}, transformation::deg_0, false, false);
    // Near 2^31 neighbouring floats are 256 apart, so this is the closest point beyond the centre
    // that can be told from it. The width doubles from 4 to 8, and the offset of 256 becomes 512.
    expect_point(shifted, {0x1p31f + 256.f, 2.f}, {0x1p31f + 512.f, 2.f});
    // The turned extent of a square of side INT32_MAX is 2^31 and more.
    transformation turned({0, 0, max, max}, {0, 0, 2, 2}, transformation::deg_90, false, false);
    const point2d far = turned * point2d{0x1p31f, 0x1p31f};
    EXPECT_NEAR(far.x, 0.f, 1e-3f);
    EXPECT_NEAR(far.y, 2.f, 1e-3f);

    transformation id;
    transformation stretch(mat{4, 0, 0, 0, 1, 0, 0, 0, 1});
    // The first far corner is INT32_MAX + 1. In the second the rectangle is empty, but INT32_MAX
    // has no exact float and its nearest one is 2^31, so it is refused as well.
    const pixel_rect refused[][1] = {{{max, 0, 1, 1}}, {{max, 0, 0, 0}}};
    for (const auto& [r] : refused)
        EXPECT_THROW(id.transform_rect(r), std::invalid_argument) << r.x << ", " << r.width;
    // Both corners fit, at -2,000,000,000 and 2,000,000,000, but the width between them,
    // 4,000,000,000, does not. The width needs its own range check.
    EXPECT_THROW(stretch.transform_rect({-500000000, 0, 1000000000, 1}), std::invalid_argument);
    EXPECT_EQ(stretch.transform_rect({-500000, 0, 1000000, 1}), (pixel_rect{-2000000, 0, 4000000, 1}));
}

TEST(transformation, inverse_of_affine_and_projective)
{
    transformation t(2.f, 3.f, 5.f, 7.f, transformation::deg_90, false, false);
    transformation back = t >> t.inverse();
    expect_mat_near(back, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1e-5f);
    // The last element must be exactly 1, not merely close, so the inverse of an affine matrix
    // stays affine.
    EXPECT_EQ(t.inverse().get_mat()[8], 1.f);

    // The nonzero bottom row makes this matrix projective, so inverting just the upper two rows
    // would not undo it.
    transformation p(mat{1, 0.5f, 2, 0, 1, 3, 0.01f, 0.02f, 1});
    expect_mat_near(p >> p.inverse(), {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1e-5f);
}

TEST(transformation, singular_inverse_logs_warning_and_returns_identity)
{
    std::mutex m;
    std::vector<std::string> lines;
    // The callback refers to locals of this test, so the sink has to be removed before they go
    // away. Removing it before the checks also lets them read the lines without the lock.
    auto sink = std::make_shared<zvl::log_sink>([&](zvl::severity_level level, const char* tag, const char* line) {
        std::lock_guard lock(m);
        if (level == zvl::severity_level::warning)
            lines.push_back(std::string(tag) + "|" + line);
    });
    zvl::log_core::get()->add_sink(sink);
    // The second row is twice the first, so the determinant is 0.
    transformation inv = transformation(mat{1, 2, 3, 2, 4, 6, 0, 0, 1}).inverse();
    zvl::log_core::get()->remove_sink(sink);

    EXPECT_EQ(inv, transformation());
    ASSERT_EQ(lines.size(), 1u);
    // Searching backwards from position 0 can match nowhere but at the start, which makes this a
    // test for the prefix.
    EXPECT_EQ(lines[0].rfind("transformation::inverse()|", 0), 0u);
    EXPECT_NE(lines[0].find("WARNING][transformation::inverse()] The matrix is singular. Inverse matrix cannot be "
                            "calculated. The identity matrix will be returned"),
              std::string::npos)
        << lines[0];
}

TEST(transformation, to_string_is_exact)
{
    EXPECT_EQ(transformation().to_string(), "mat3x3((1.000000, 0.000000, 0.000000), (0.000000, 1.000000, 0.000000), "
                                            "(0.000000, 0.000000, 1.000000))");
    EXPECT_EQ(transformation(mat{-1.5f, 2, 3, 4, 5, 6, 7, 8, 0.25f}).to_string(),
              "mat3x3((-1.500000, 2.000000, 3.000000), (4.000000, 5.000000, 6.000000), (7.000000, 8.000000, "
              "0.250000))");
}

TEST(transformation, is_affine_tolerance_and_normalize)
{
    // The two values bracket the limit: a perspective term of 3e-7 still counts as affine and 4e-7
    // no longer does.
    EXPECT_TRUE(transformation(mat{1, 0, 0, 0, 1, 0, 3e-7f, 0, 1}).is_affine());
    EXPECT_FALSE(transformation(mat{1, 0, 0, 0, 1, 0, 4e-7f, 0, 1}).is_affine());
    transformation t(mat{2, 4, 6, 8, 10, 12, 0.1f, 0.1f, 2});
    t.normalize_affine();
    // Normalising divides the upper rows by the last element, here 2, and replaces the bottom row
    // with 0, 0, 1, so the small perspective terms are dropped.
    EXPECT_EQ(t.get_mat(), (mat{1, 2, 3, 4, 5, 6, 0, 0, 1}));
    EXPECT_EQ(t.transposed_data(), (mat{1, 4, 0, 2, 5, 0, 3, 6, 1}));
}

TEST(transformation, flip_instances_mirror_about_origin)
{
    // Equal addresses show that repeated calls hand out one shared instance rather than building a
    // new matrix.
    EXPECT_EQ(&transformation::get_flip_instance(true, false), &transformation::get_flip_instance(true, false));
    expect_point(transformation::get_flip_instance(false, false), {2, 3}, {2, 3});
    expect_point(transformation::get_flip_instance(true, false), {2, 3}, {-2, 3});
    expect_point(transformation::get_flip_instance(false, true), {2, 3}, {2, -3});
    expect_point(transformation::get_flip_instance(true, true), {2, 3}, {-2, -3});
}

TEST(transformation_interface, factories)
{
    using zvl::interfaces::rotation;
    namespace zi = zvl::interfaces;
    // A rotation value of 4 is answered with the identity rather than an exception.
    EXPECT_EQ(zi::transformation::make_rot(static_cast<rotation>(4))->get_data(),
              zi::transformation::make_identity()->get_data());
    auto half = zi::transformation::make_rot(rotation::deg_180)->get_data();
    std::vector<float> diag{-1, 0, 0, 0, -1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(half[i], diag[i], 1e-6f);

    auto affine = zi::transformation::make_affine(2, 3, 5, 7, rotation::deg_90, false, false);
    auto p = affine->transform_point(1, 0);
    EXPECT_NEAR(p.x, -7.f, 1e-5f);
    EXPECT_NEAR(p.y, 7.f, 1e-5f);

    auto shift = zi::transformation::make_data({1, 0, 5, 0, 1, 7, 0, 0, 1});
    // Chaining applies the receiver first: (1, 0) goes to (-7, 7) through affine and then to (-2,
    // 14) through shift.
    auto chained = affine->chain(shift);
    p = chained->transform_point(1, 0);
    EXPECT_NEAR(p.x, -2.f, 1e-5f);
    EXPECT_NEAR(p.y, 14.f, 1e-5f);
    EXPECT_TRUE(shift->equals(shift->get_copy()));
    EXPECT_FALSE(shift->equals(affine));
    EXPECT_TRUE(shift->chain(shift->get_inverse())->equals(zi::transformation::make_identity()));

    auto rects = zi::transformation::make_rects({0, 0, 640, 480}, {0, 0, 480, 640}, rotation::deg_90, false, false);
    EXPECT_EQ(rects->transform_rect({0, 0, 640, 480}), (zi::pixel_rect{0, 0, 480, 640}));

    // Three values instead of nine are refused.
    EXPECT_THROW(zi::transformation::make_data({1, 2, 3}), std::invalid_argument);
}

TEST(transformation_interface, an_empty_other_is_refused_by_chain_and_equal_to_nothing)
{
    namespace zi = zvl::interfaces;
    const std::shared_ptr<zi::transformation> none;
    // The identity and the all-zero matrix are included so that a missing operand is not mistaken
    // for either of them.
    for (const auto& t :
         {zi::transformation::make_identity(), zi::transformation::make_data({0, 0, 0, 0, 0, 0, 0, 0, 0}),
          zi::transformation::make_rot(zi::rotation::deg_90)}) {
        EXPECT_THROW(t->chain(none), std::invalid_argument);
        EXPECT_FALSE(t->equals(none));
        EXPECT_FALSE(t->equals(nullptr));
    }
}

} // namespace
