/*
 * Builds the 2D map that places a tracked face in a frame, and splits 4x4 pose matrices into
 * translation, scale, rotation and skew. matrix_to_euler_angles stores the matrix, has
 * decompose_matrix extract a quaternion, then turns that into degrees. The decomposition first
 * divides out the last diagonal entry, then removes perspective, and finally makes the three axes
 * orthonormal, each step relying on the one before. Inverse and determinant share one cofactor
 * expansion.
 */
#include "zvl/types/pose.hpp"

#include "zvl/types/rect_fitting.hpp"

#include <algorithm>
#include <cmath>

namespace zvl {

namespace {

// An absolute threshold, not scaled to the size of the matrix it is compared with.
constexpr float epsilon = 1.1920929e-7f;
constexpr float rad_to_deg = 57.29578f;

// Element (column c, row r).
float& at(mat4& m, int c, int r) { return m[c * 4 + r]; }

float dot(const vec3& a, const vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float length(const vec3& a) { return std::sqrt(dot(a, a)); }

// Used with dot as a triple product, whose sign tells whether three axes are mirrored.
vec3 cross(const vec3& a, const vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// a - k * b
vec3 minus_scaled(const vec3& a, float k, const vec3& b) { return {a[0] - k * b[0], a[1] - k * b[1], a[2] - k * b[2]}; }

vec3 scaled(const vec3& a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }

// Row-major 3x3 diag(d, 1, 1).
transformation x_scale(float d)
{
    return transformation(transformation::mat_t{d, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f});
}

// The adjugate of m (cofactor expansion) into inv; returns the determinant.
float adjugate(const mat4& m, mat4& inv)
{
    // m and inv must be different objects, because entries of m are still read after inv has
    // started to fill.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
              m[8] * m[2] * m[5];
    // The first column of m times the first row of the adjugate is the determinant, so no further
    // expansion is needed. For diag(2, 3, 4, 1), inv[0] is 12 and the result is 24; mat4_inverse
    // then gets 12 / 24 = 0.5.
    return m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
}

float determinant(const mat4& m)
{
    mat4 ignored;
    return adjugate(m, ignored);
}

} // namespace

mat4 mat4_inverse(const mat4& m)
{
    mat4 inv;
    float reciprocal = 1.f / adjugate(m, inv);
    for (float& v : inv)
        v *= reciprocal;
    return inv;
}

transformation make_face_transformation(const mat4& face_pose, const mat4& projection, const pixel_rect& rect,
                                        const transformation& to_frame)
{
    // Passing rect as both surface and image makes the fit scale 1, leaving just the map from rect
    // to -1..1 with y up. Its inverse takes normalised coordinates back to pixels.
    transformation from_ndc = make_ndc_transformation(rect, rect, fit_mode::fit_height).inverse();
    // The fallback of 1 keeps a zero entry from collapsing the x axis. face_pose[5] and
    // projection[0] are divisors and must not be zero.
    float h = face_pose[0] == 0.f ? 1.f : face_pose[0] / face_pose[5];
    float u = projection[5] / projection[0];
    return x_scale(h) >> from_ndc >> to_frame >> x_scale(u);
}

bool decompose_matrix(const mat4& matrix, vec3& scale, quat& rotation, vec3& translation, vec3& skew, vec4& perspective)
{
    mat4 m = matrix;
    if (std::fabs(at(m, 3, 3)) < epsilon)
        return false;
    // Dividing by w makes the last diagonal entry 1, so the translation can be read off directly
    // later: with w = 2, a stored 6 becomes 3.
    float w = at(m, 3, 3);
    for (float& v : m)
        v /= w;

    // p is m with its bottom row set to 0, 0, 0, 1, so its determinant is that of the upper 3x3
    // alone. A uniform scale of 0.004 gives 6.4e-8 and is rejected, while 0.005 gives 1.25e-7 and
    // passes.
    mat4 p = m;
    at(p, 0, 3) = at(p, 1, 3) = at(p, 2, 3) = 0.f;
    at(p, 3, 3) = 1.f;
    if (std::fabs(determinant(p)) < epsilon)
        return false;

    vec4 persp{0.f, 0.f, 0.f, 1.f};
    // The bottom row of m equals the perspective vector times p, so multiplying by the inverse of
    // p recovers it. Without perspective the inverse is skipped and (0, 0, 0, 1) stands.
    if (std::fabs(at(m, 0, 3)) >= epsilon || std::fabs(at(m, 1, 3)) >= epsilon || std::fabs(at(m, 2, 3)) >= epsilon) {
        vec4 rhs{at(m, 0, 3), at(m, 1, 3), at(m, 2, 3), at(m, 3, 3)};
        mat4 inv = mat4_inverse(p);
        // transpose(inv) * rhs: component r is column r of inv dotted with rhs.
        for (int r = 0; r < 4; ++r)
            persp[r] =
                at(inv, r, 0) * rhs[0] + at(inv, r, 1) * rhs[1] + at(inv, r, 2) * rhs[2] + at(inv, r, 3) * rhs[3];
        at(m, 0, 3) = at(m, 1, 3) = at(m, 2, 3) = 0.f;
        at(m, 3, 3) = 1.f;
    }

    vec3 t{at(m, 3, 0), at(m, 3, 1), at(m, 3, 2)};

    // Despite the name, row[i] is column i of the matrix: where axis i is sent.
    vec3 row[3];
    for (int i = 0; i < 3; ++i)
        row[i] = {at(m, i, 0), at(m, i, 1), at(m, i, 2)};
    vec3 s{};
    vec3 k{};
    // Gram-Schmidt: each axis loses its part along the earlier ones, which becomes skew, and its
    // remaining length is the scale. The determinant check above rules out a zero axis. For axes
    // (2, 0, 0) and (3, 4, 0), s[0] is 2, the xy skew starts as 3, s[1] is 4, and the skew ends as
    // 3 / 4 = 0.75.
    s[0] = length(row[0]);
    row[0] = scaled(row[0], 1.f / s[0]);
    k[2] = dot(row[0], row[1]);
    row[1] = minus_scaled(row[1], k[2], row[0]);
    s[1] = length(row[1]);
    row[1] = scaled(row[1], 1.f / s[1]);
    k[2] /= s[1];
    k[1] = dot(row[0], row[2]);
    row[2] = minus_scaled(row[2], k[1], row[0]);
    // Taken after the part along row[0] is removed, and against the already orthonormal row[1]. k
    // ends up as yz, xz, xy.
    k[0] = dot(row[1], row[2]);
    row[2] = minus_scaled(row[2], k[0], row[1]);
    s[2] = length(row[2]);
    row[2] = scaled(row[2], 1.f / s[2]);
    k[1] /= s[2];
    k[0] /= s[2];

    // A negative triple product means a mirrored basis, which no quaternion can express. Negating
    // all axes and scales keeps their products, and so the skew, unchanged. diag(-1, 1, 1) becomes
    // scale (-1, -1, -1) with a half turn about x.
    if (dot(row[0], cross(row[1], row[2])) < 0.f) {
        for (int i = 0; i < 3; ++i) {
            s[i] = -s[i];
            row[i] = scaled(row[i], -1.f);
        }
    }

    quat q{};
    float trace = row[0][0] + row[1][1] + row[2][2];
    // The trace is 4w² - 1, so a positive one means w is above 0.5 and dividing by it is well
    // conditioned. Identity has trace 3, root 2 and w = 1.
    if (trace > 0.f) {
        float root = std::sqrt(trace + 1.f);
        q[3] = 0.5f * root;
        root = 0.5f / root;
        q[0] = root * (row[1][2] - row[2][1]);
        q[1] = root * (row[2][0] - row[0][2]);
        q[2] = root * (row[0][1] - row[1][0]);
    } else {
        // With a small w, the largest diagonal entry picks the component to solve first, keeping
        // the divisor away from zero. The half turn about x, diag(1, -1, -1), gives i = 0, root 2
        // and q[0] = 1.
        static constexpr int next[3] = {1, 2, 0};
        int i = 0;
        if (row[1][1] > row[0][0])
            i = 1;
        if (row[2][2] > row[i][i])
            i = 2;
        int j = next[i];
        int k2 = next[j];
        float root = std::sqrt(row[i][i] - row[j][j] - row[k2][k2] + 1.f);
        q[i] = 0.5f * root;
        root = 0.5f / root;
        q[j] = root * (row[i][j] + row[j][i]);
        q[k2] = root * (row[i][k2] + row[k2][i]);
        q[3] = root * (row[j][k2] - row[k2][j]);
    }

    // Outputs are written only here, after the last failure return, so a false result leaves the
    // caller's values alone.
    scale = s;
    rotation = q;
    translation = t;
    skew = k;
    perspective = persp;
    return true;
}

void matrix_to_euler_angles(pose_fields& pose, const mat4& matrix)
{
    pose.local_matrix = matrix;
    quat q;
    vec3 skew;
    vec4 perspective;
    // Skew and perspective are dropped, so a matrix that has either can be recovered only from
    // local_matrix.
    if (!decompose_matrix(pose.local_matrix, pose.scale, q, pose.translation, skew, perspective))
        return;
    auto [x, y, z, w] = q;
    float py = 2.f * (y * z + w * x);
    float px = w * w - x * x - y * y + z * z;
    // At a yaw of 90 degrees either way both arguments vanish and atan2 would return noise, so
    // pitch comes from x and w instead. For q = (0, 0.7071, 0, 0.7071) this gives pitch 0 and yaw
    // 90.
    float pitch = (std::fabs(py) < epsilon && std::fabs(px) < epsilon) ? 2.f * std::atan2(x, w) : std::atan2(py, px);
    // Rounding can push the sine slightly past 1, where asin returns NaN; the clamp prevents that.
    float yaw = std::asin(std::clamp(-2.f * (x * z - w * y), -1.f, 1.f));
    float roll = std::atan2(2.f * (x * y + w * z), w * w + x * x - y * y - z * z);
    pose.rotation = {pitch * rad_to_deg, yaw * rad_to_deg, roll * rad_to_deg};
}

} // namespace zvl
