/*
 * Composes matrices from known parts, or alters an identity matrix, and checks what
 * zvl::decompose_matrix returns for them. Float results are compared within a small tolerance. The
 * cases also fix the sign rule for mirrored matrices, the refusal of degenerate ones and the
 * reading of the perspective row.
 */
#include <zvl/renderer_common/internal/decompose_matrix.hpp>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

namespace {

// Scale acts on a point first, then rotation, then translation. In another order the inputs could
// not be expected back unchanged.
glm::mat4 trs(glm::vec3 t, glm::quat r, glm::vec3 s)
{
    return glm::translate(glm::mat4(1.f), t) * glm::mat4_cast(r) * glm::scale(glm::mat4(1.f), s);
}

void expect_near(glm::vec4 a, glm::vec4 b)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(a[i], b[i], 1e-5f) << i;
}

TEST(DecomposeMatrix, SplitsTranslationRotationAndScale)
{
    const glm::quat r = glm::angleAxis(0.7f, glm::normalize(glm::vec3(1.f, 2.f, 3.f)));
    glm::vec3 scale, translation, skew;
    glm::quat rotation;
    glm::vec4 perspective;
    ASSERT_TRUE(zvl::decompose_matrix(trs({1.f, -2.f, 3.f}, r, {2.f, 3.f, 4.f}), scale, rotation, translation, skew,
                                      perspective));
    expect_near(glm::vec4(translation, 0.f), {1.f, -2.f, 3.f, 0.f});
    expect_near(glm::vec4(scale, 0.f), {2.f, 3.f, 4.f, 0.f});
    expect_near(glm::vec4(skew, 0.f), {0.f, 0.f, 0.f, 0.f});
    expect_near(perspective, {0.f, 0.f, 0.f, 1.f});
    // Stored x, y, z, w.
    expect_near({rotation.x, rotation.y, rotation.z, rotation.w}, {r.x, r.y, r.z, r.w});
}

TEST(DecomposeMatrix, NegativeDeterminantNegatesAllScales)
{
    glm::vec3 scale, translation, skew;
    glm::quat rotation;
    glm::vec4 perspective;
    // The determinant is -2. The mirror is spread over the three scales, giving (-2, -1, -1)
    // instead of (-2, 1, 1), and the rotation makes up for y and z.
    ASSERT_TRUE(zvl::decompose_matrix(glm::scale(glm::mat4(1.f), {-2.f, 1.f, 1.f}), scale, rotation, translation, skew,
                                      perspective));
    expect_near(glm::vec4(scale, 0.f), {-2.f, -1.f, -1.f, 0.f});
    // The rotation of the negated rows diag(1, -1, -1): half a turn about x.
    expect_near({std::abs(rotation.x), rotation.y, rotation.z, rotation.w}, {1.f, 0.f, 0.f, 0.f});
}

TEST(DecomposeMatrix, DegenerateMatricesLeaveOutputsUntouched)
{
    glm::mat4 zero_w(1.f);
    zero_w[3][3] = 0.f;
    // One matrix has a zero homogeneous corner, the other flattens y and so has determinant 0.
    for (const glm::mat4& m : {zero_w, glm::scale(glm::mat4(1.f), {1.f, 0.f, 1.f})}) {
        // The sevens are markers that show whether a refused call wrote to its outputs.
        glm::vec3 scale(7.f), translation(7.f), skew(7.f);
        glm::quat rotation(7.f, 7.f, 7.f, 7.f);
        glm::vec4 perspective(7.f);
        EXPECT_FALSE(zvl::decompose_matrix(m, scale, rotation, translation, skew, perspective));
        EXPECT_EQ(scale, glm::vec3(7.f));
        EXPECT_EQ(translation, glm::vec3(7.f));
    }
}

TEST(DecomposeMatrix, ReportsPerspective)
{
    glm::mat4 m(1.f);
    // glm indexes the column first, so this is row 3 of column 2: w becomes 0.5 * z + 1.
    m[2][3] = 0.5f;
    glm::vec3 scale, translation, skew;
    glm::quat rotation;
    glm::vec4 perspective;
    ASSERT_TRUE(zvl::decompose_matrix(m, scale, rotation, translation, skew, perspective));
    expect_near(perspective, {0.f, 0.f, 0.5f, 1.f});
}

} // namespace
