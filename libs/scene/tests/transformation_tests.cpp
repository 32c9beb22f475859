/*
 * Checks the matrices a transformation builds from its translation, rotation and scale, mostly by
 * applying them to points, and checks that they can be split into those parts again. Matrices are
 * stored by columns with the translation in elements 12 to 14, and angles are in radians. The
 * local matrix follows the setters at once, while the world matrix waits for update_world_matrix
 * with the parent's matrix.
 */
#include "zvl/scene/internal/components/transformation.hpp"

#include <zvl/types/pose.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using zvl::mat4;
using zvl::components::identity_matrix;
using zvl::components::make_transformation;

constexpr float half_pi = std::numbers::pi_v<float> / 2.f;

using point = std::array<float, 3>;

// The matrix applied to a point (w = 1).
point apply(const mat4& m, const point& p)
{
    point out{};
    // Row r of column c is element 4 * c + r. The resulting w is not computed, so this suits only
    // matrices that keep w at 1.
    for (int r = 0; r < 3; ++r)
        out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
    return out;
}

void expect_point(const point& got, const point& expected)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-6f) << "component " << i;
}

// Hamilton product of quaternions stored (x, y, z, w).
zvl::quat hamilton(const zvl::quat& a, const zvl::quat& b)
{
    // As a rotation, the product a * b applies b first and then a, like a matrix product.
    return {
        a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
        a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

// Axis is 0, 1 or 2. The half angle is what makes this a unit quaternion for the full turn: a
// quarter turn about x gives about (0.707, 0, 0, 0.707).
zvl::quat about_axis(int axis, float angle)
{
    zvl::quat q{0.f, 0.f, 0.f, std::cos(angle / 2.f)};
    q[static_cast<std::size_t>(axis)] = std::sin(angle / 2.f);
    return q;
}

TEST(transformation, starts_at_the_origin_with_identity_matrices)
{
    auto t = make_transformation();
    EXPECT_EQ(t->get_translation(), (zvl::interfaces::vec3{0.f, 0.f, 0.f}));
    EXPECT_EQ(t->get_rotation(), (zvl::interfaces::vec3{0.f, 0.f, 0.f}));
    EXPECT_EQ(t->get_scale(), (zvl::interfaces::vec3{1.f, 1.f, 1.f}));
    EXPECT_EQ(t->get_local_matrix(), identity_matrix);
    EXPECT_EQ(t->get_world_matrix(), identity_matrix);
}

TEST(transformation, rotates_about_x_then_y_then_z_in_that_order)
{
    auto t = make_transformation();
    t->set_rotation({half_pi, 0.f, 0.f});
    expect_point(apply(t->get_local_matrix(), {0.f, 1.f, 0.f}), {0.f, 0.f, 1.f});

    // Rx * Ry sends x to y; applying the same quarter turns the other way
    // round (Ry * Rx) would send it to -z.
    t->set_rotation({half_pi, half_pi, 0.f});
    // The turn about y acts first and takes x to -z, then the turn about x takes -z to y.
    expect_point(apply(t->get_local_matrix(), {1.f, 0.f, 0.f}), {0.f, 1.f, 0.f});
    expect_point(apply(t->get_local_matrix(), {0.f, 1.f, 0.f}), {0.f, 0.f, 1.f});
    EXPECT_EQ(t->get_rotation(), (zvl::interfaces::vec3{half_pi, half_pi, 0.f}));
}

TEST(transformation, scales_then_rotates_then_translates)
{
    auto t = make_transformation();
    t->set_scale({2.f, 3.f, 4.f});
    t->set_rotation({0.f, 0.f, half_pi});
    t->set_translation({10.f, 20.f, 30.f});
    // (1, 0, 0) -> scaled (2, 0, 0) -> about z (0, 2, 0) -> moved.
    expect_point(apply(t->get_local_matrix(), {1.f, 0.f, 0.f}), {10.f, 22.f, 30.f});
    // (0, 1, 0) is scaled to (0, 3, 0), turned about z to (-3, 0, 0) and moved to (7, 20, 30).
    expect_point(apply(t->get_local_matrix(), {0.f, 1.f, 0.f}), {7.f, 20.f, 30.f});
}

TEST(transformation, world_matrix_changes_only_on_update)
{
    auto t = make_transformation();
    t->set_translation({1.f, 2.f, 3.f});
    EXPECT_EQ(t->get_world_matrix(), identity_matrix);

    auto parent = make_transformation();
    parent->set_scale({2.f, 2.f, 2.f});
    t->update_world_matrix(parent->get_local_matrix());
    // The local matrix moves the origin to (1, 2, 3) and the parent then doubles it. In the
    // opposite order the result would be (1, 2, 3).
    expect_point(apply(t->get_world_matrix(), {0.f, 0.f, 0.f}), {2.f, 4.f, 6.f});
    t->update_world_matrix(identity_matrix);
    EXPECT_EQ(t->get_world_matrix(), t->get_local_matrix());
}

struct decomposition {
    zvl::vec3 scale;
    zvl::quat rotation;
    zvl::vec3 translation;
    zvl::vec3 skew;
    zvl::vec4 perspective;
};

bool decompose(const mat4& m, decomposition& d)
{
    return zvl::decompose_matrix(m, d.scale, d.rotation, d.translation, d.skew, d.perspective);
}

TEST(transformation, local_matrix_decomposes_back_into_its_parts)
{
    // Three different angles, none of them zero, so a wrong axis order or sign changes the
    // expected quaternion.
    const zvl::interfaces::vec3 rotation{0.3f, -0.7f, 1.1f};
    auto t = make_transformation();
    t->set_translation({1.5f, -2.f, 3.f});
    t->set_rotation(rotation);
    t->set_scale({2.f, 0.5f, 3.f});

    decomposition d;
    ASSERT_TRUE(decompose(t->get_local_matrix(), d));
    const float tolerance = 1e-5f;
    EXPECT_NEAR(d.translation[0], 1.5f, tolerance);
    EXPECT_NEAR(d.translation[1], -2.f, tolerance);
    EXPECT_NEAR(d.translation[2], 3.f, tolerance);
    EXPECT_NEAR(d.scale[0], 2.f, tolerance);
    EXPECT_NEAR(d.scale[1], 0.5f, tolerance);
    EXPECT_NEAR(d.scale[2], 3.f, tolerance);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(d.skew[i], 0.f, tolerance);
    EXPECT_EQ(d.perspective, (zvl::vec4{0.f, 0.f, 0.f, 1.f}));

    // Multiplied in the order x, y, z to match the matrix product Rx * Ry * Rz.
    auto expected = hamilton(hamilton(about_axis(0, rotation.x), about_axis(1, rotation.y)), about_axis(2, rotation.z));
    // q and -q are the same rotation.
    float sign = (expected[3] * d.rotation[3] < 0.f) ? -1.f : 1.f;
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(d.rotation[i], sign * expected[i], tolerance) << i;
}

TEST(transformation, a_mirroring_scale_decomposes_into_negative_factors)
{
    auto t = make_transformation();
    t->set_scale({-2.f, 3.f, 4.f});
    decomposition d;
    ASSERT_TRUE(decompose(t->get_local_matrix(), d));
    // A mirrored matrix does not tell which axis was flipped, so all three factors come out
    // negative. A half turn about x makes up the difference: diag(1, -1, -1) times diag(-2, -3,
    // -4) is diag(-2, 3, 4).
    EXPECT_NEAR(d.scale[0], -2.f, 1e-6f);
    EXPECT_NEAR(d.scale[1], -3.f, 1e-6f);
    EXPECT_NEAR(d.scale[2], -4.f, 1e-6f);
}

TEST(transformation, degenerate_matrices_do_not_decompose)
{
    auto t = make_transformation();
    // A zero factor flattens y, so the matrix has no inverse and the rotation cannot be recovered.
    t->set_scale({1.f, 0.f, 1.f});
    // The sevens are a marker that shows whether a failed call touched the scale.
    decomposition d{{7.f, 7.f, 7.f}, {}, {}, {}, {}};
    EXPECT_FALSE(decompose(t->get_local_matrix(), d));
    EXPECT_EQ(d.scale, (zvl::vec3{7.f, 7.f, 7.f})) << "nothing is written for a degenerate matrix";

    mat4 no_w = identity_matrix;
    // Element 15 is the divisor that normalises the matrix, so zero there must be refused.
    no_w[15] = 0.f;
    EXPECT_FALSE(decompose(no_w, d));
}

} // namespace
