/*
 * Checks the pose maths on small matrices whose results can be worked out by hand: placing face
 * coordinates in a pixel rectangle, inverting a 4x4 matrix, and splitting a matrix into
 * translation, rotation, scale and perspective. Beside the regular cases, it fixes what callers
 * get for zero scale, singular, degenerate and mirrored input, since these functions report such
 * input in different ways.
 */
#include <zvl/types/pose.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using zvl::mat4;

// Matrices are flat, with m[i][j] at element 4 * i + j and the translation in elements 12 to 14.
constexpr mat4 identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void expect_rows(const zvl::transformation& t, const std::array<float, 9>& expected)
{
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(t.data()[i], expected[i], 1e-3) << "element " << i;
}

TEST(make_face_transformation, places_normalised_face_coordinates_into_the_rectangle)
{
    zvl::pixel_rect rect{0, 0, 720, 1280};
    // The rows read x' = 360x + 360 and y' = -640y + 640. So x from -1 to 1 spans 0 to 720, while
    // y is flipped: 1 maps to 0 and -1 to 1280.
    expect_rows(zvl::make_face_transformation(identity, identity, rect, {}), {360, 0, 360, 0, -640, 640, 0, 0, 1});

    mat4 pose = identity, projection = identity;
    pose[0] = 2;
    pose[5] = 3;
    projection[0] = 5;
    projection[5] = 7;
    // Only x changes: 360 * 7 / 5 = 504 is the offset, and 504 * 2 / 3 = 336 is the scale.
    expect_rows(zvl::make_face_transformation(pose, projection, rect, {}), {336, 0, 504, 0, -640, 640, 0, 0, 1});

    // A zero pose scale uses the factor 1.
    pose[0] = 0;
    // pose[5] is still 3, yet the identity result is expected, so the factor 1 replaces the whole
    // pose ratio.
    expect_rows(zvl::make_face_transformation(pose, identity, rect, {}), {360, 0, 360, 0, -640, 640, 0, 0, 1});
}

TEST(mat4_inverse, inverts_and_lets_a_singular_matrix_through)
{
    EXPECT_EQ(zvl::mat4_inverse(identity), identity);
    mat4 diag{2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 5, 0, 0, 0, 0, 1};
    mat4 expected{0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.2f, 0, 0, 0, 0, 1};
    mat4 inv = zvl::mat4_inverse(diag);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(inv[i], expected[i]);

    // The first two rows are equal, so the determinant is zero. No error is raised; callers must
    // look for non-finite elements themselves.
    mat4 singular{1, 2, 3, 4, 1, 2, 3, 4, 0, 0, 1, 0, 0, 0, 0, 1};
    bool all_finite = true;
    for (float v : zvl::mat4_inverse(singular))
        all_finite = all_finite && std::isfinite(v);
    EXPECT_FALSE(all_finite);
}

TEST(matrix_to_euler_angles, reads_translation_rotation_and_scale)
{
    struct row {
        const char* what;
        mat4 m;
        zvl::vec3 translation, rotation, scale;
    };
    const row rows[] = {
        {"90 degrees about z", {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 0, 0}, {0, 0, 90}, {1, 1, 1}},
        {"90 degrees about x", {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}, {0, 0, 0}, {90, 0, 0}, {1, 1, 1}},
        {"translation", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}, {1, 2, 3}, {0, 0, 0}, {1, 1, 1}},
        {"scale", {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}, {0, 0, 0}, {0, 0, 0}, {2, 3, 4}},
    };
    for (const row& r : rows) {
        zvl::pose_fields pose;
        zvl::matrix_to_euler_angles(pose, r.m);
        EXPECT_EQ(pose.local_matrix, r.m) << r.what;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(pose.translation[i], r.translation[i], 1e-4) << r.what;
            EXPECT_NEAR(pose.rotation[i], r.rotation[i], 1e-3) << r.what;
            EXPECT_NEAR(pose.scale[i], r.scale[i], 1e-5) << r.what;
        }
    }
}

TEST(matrix_to_euler_angles, leaves_the_pose_of_a_degenerate_matrix)
{
    zvl::pose_fields pose;
    pose.rotation = {10, 20, 30};
    pose.translation = {4, 5, 6};
    mat4 degenerate = identity;
    degenerate[15] = 0;
    // A translation that was wrongly written would show up as 9 instead of the preset 4. The
    // matrix itself is still stored in local_matrix.
    degenerate[12] = 9;
    zvl::matrix_to_euler_angles(pose, degenerate);
    EXPECT_EQ(pose.rotation, (zvl::vec3{10, 20, 30}));
    EXPECT_EQ(pose.translation, (zvl::vec3{4, 5, 6}));
    EXPECT_EQ(pose.local_matrix, degenerate);
}

TEST(decompose_matrix, finds_perspective_and_negative_determinants)
{
    zvl::vec3 scale, translation, skew;
    zvl::quat rotation;
    zvl::vec4 perspective;
    mat4 mirrored{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_TRUE(zvl::decompose_matrix(mirrored, scale, rotation, translation, skew, perspective));
    // A negative determinant flips all three scales, not just x; the rotation makes up the
    // difference, here diag(1, -1, -1), a half turn about x.
    EXPECT_EQ(scale, (zvl::vec3{-1, -1, -1}));
    EXPECT_EQ(perspective, (zvl::vec4{0, 0, 0, 1}));

    mat4 projective = identity;
    projective[3] = 0.5f; // m[0][3]
    ASSERT_TRUE(zvl::decompose_matrix(projective, scale, rotation, translation, skew, perspective));
    EXPECT_NEAR(perspective[0], 0.5f, 1e-6);
    EXPECT_NEAR(perspective[3], 1.f, 1e-6);
}

} // namespace
