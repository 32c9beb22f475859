#include "zvl/renderer_common/decompose_matrix.hpp"

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include <cmath>

namespace zvl {

namespace {

constexpr float epsilon = 1.1920929e-7f;

// a - b * s, component-wise, in the order the decomposition subtracts.
glm::vec3 combine(const glm::vec3& a, const glm::vec3& b, float s)
{
    return a - b * s;
}

} // namespace

bool decompose_matrix(const glm::mat4& matrix, glm::vec3& scale, glm::quat& rotation, glm::vec3& translation,
                      glm::vec3& skew, glm::vec4& perspective)
{
    glm::mat4 m = matrix;
    if (std::fabs(m[3][3]) < epsilon)
        return false;
    const float w = m[3][3];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            m[c][r] /= w;

    glm::mat4 p = m;
    for (int c = 0; c < 3; ++c)
        p[c][3] = 0.f;
    p[3][3] = 1.f;
    if (std::fabs(glm::determinant(p)) < epsilon)
        return false;

    glm::vec4 persp(0.f, 0.f, 0.f, 1.f);
    if (std::fabs(m[0][3]) >= epsilon || std::fabs(m[1][3]) >= epsilon || std::fabs(m[2][3]) >= epsilon) {
        const glm::vec4 rhs(m[0][3], m[1][3], m[2][3], m[3][3]);
        persp = glm::transpose(glm::inverse(p)) * rhs;
        m[0][3] = m[1][3] = m[2][3] = 0.f;
        m[3][3] = 1.f;
    }

    const glm::vec3 trans(m[3][0], m[3][1], m[3][2]);
    m[3][0] = m[3][1] = m[3][2] = 0.f;

    glm::vec3 row[3];
    for (int i = 0; i < 3; ++i)
        row[i] = glm::vec3(m[i][0], m[i][1], m[i][2]);

    glm::vec3 sc;
    glm::vec3 sk;
    sc.x = glm::length(row[0]);
    row[0] /= sc.x;
    sk.z = glm::dot(row[0], row[1]);
    row[1] = combine(row[1], row[0], sk.z);
    sc.y = glm::length(row[1]);
    row[1] /= sc.y;
    sk.z /= sc.y;
    sk.y = glm::dot(row[0], row[2]);
    row[2] = combine(row[2], row[0], sk.y);
    sk.x = glm::dot(row[1], row[2]);
    row[2] = combine(row[2], row[1], sk.x);
    sc.z = glm::length(row[2]);
    row[2] /= sc.z;
    sk.y /= sc.z;
    sk.x /= sc.z;

    if (glm::dot(row[0], glm::cross(row[1], row[2])) < 0.f) {
        sc = -sc;
        for (auto& r : row)
            r = -r;
    }

    // Quaternion of the orthonormal rows; q[0..2] are x, y, z.
    float q[3];
    float qw;
    const float trace = row[0].x + row[1].y + row[2].z;
    if (trace > 0.f) {
        float root = std::sqrt(trace + 1.f);
        qw = 0.5f * root;
        root = 0.5f / root;
        q[0] = root * (row[1].z - row[2].y);
        q[1] = root * (row[2].x - row[0].z);
        q[2] = root * (row[0].y - row[1].x);
    } else {
        static constexpr int next[3] = {1, 2, 0};
        int i = 0;
        if (row[1].y > row[0].x)
            i = 1;
        if (row[2].z > row[i][i])
            i = 2;
        const int j = next[i];
        const int k = next[j];
        float root = std::sqrt(row[i][i] - row[j][j] - row[k][k] + 1.f);
        q[i] = 0.5f * root;
        root = 0.5f / root;
        q[j] = root * (row[i][j] + row[j][i]);
        q[k] = root * (row[i][k] + row[k][i]);
        qw = root * (row[j][k] - row[k][j]);
    }

    scale = sc;
    skew = sk;
    translation = trans;
    perspective = persp;
    rotation.x = q[0];
    rotation.y = q[1];
    rotation.z = q[2];
    rotation.w = qw;
    return true;
}

} // namespace zvl
