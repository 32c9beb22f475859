/*
 * Builds an entity's local and world matrices from its translation, Euler rotation and scale. Each
 * setter stores its value and rebuilds the local matrix at once, while the world matrix changes
 * only in update_world_matrix, so it lags behind until that is called with the parent's current
 * one.
 */
#include "zvl/scene/internal/components/transformation.hpp"

#include <cmath>

namespace zvl::components {

namespace {

// Entry in column c, row r.
float& at(mat4& m, int c, int r) { return m[static_cast<std::size_t>(c * 4 + r)]; }

float at(const mat4& m, int c, int r) { return m[static_cast<std::size_t>(c * 4 + r)]; }

// The right-handed rotation by angle about the axis whose column and row
// index is `axis`; the other two indices form the rotated plane.
mat4 rotation_about(int axis, float angle)
{
    // The plane's axes follow cyclically: axis 1 gives u = 2 and v = 0, so a positive angle turns
    // z towards x.
    int u = (axis + 1) % 3;
    int v = (axis + 2) % 3;
    float c = std::cos(angle);
    float s = std::sin(angle);
    mat4 r = identity_matrix;
    at(r, u, u) = c;
    at(r, u, v) = s;
    at(r, v, u) = -s;
    at(r, v, v) = c;
    return r;
}

} // namespace

mat4 multiply(const mat4& a, const mat4& b)
{
    mat4 out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            // Row r of a times column c of b; with column vectors, the product applies b first and
            // then a.
            float sum = 0.f;
            for (int k = 0; k < 4; ++k)
                sum += at(a, k, r) * at(b, c, k);
            at(out, c, r) = sum;
        }
    return out;
}

void transformation::set_translation(const interfaces::vec3& translation)
{
    m_translation = translation;
    update_local_matrix();
}

void transformation::set_rotation(const interfaces::vec3& radians)
{
    m_rotation = radians;
    update_local_matrix();
}

void transformation::set_scale(const interfaces::vec3& scale)
{
    m_scale = scale;
    update_local_matrix();
}

void transformation::update_local_matrix()
{
    mat4 t = identity_matrix;
    at(t, 3, 0) = m_translation.x;
    at(t, 3, 1) = m_translation.y;
    at(t, 3, 2) = m_translation.z;
    mat4 s = identity_matrix;
    at(s, 0, 0) = m_scale.x;
    at(s, 1, 1) = m_scale.y;
    at(s, 2, 2) = m_scale.z;
    // Applied to a point, the scale acts first, then the rotations about z, y and x, and the
    // translation last.
    mat4 rotation = multiply(multiply(rotation_about(0, m_rotation.x), rotation_about(1, m_rotation.y)),
                             rotation_about(2, m_rotation.z));
    m_local = multiply(multiply(t, rotation), s);
}

void transformation::set_from_matrix(const mat4& matrix)
{
    // Seeded with the current values, so any field the decomposition leaves alone is copied back
    // unchanged.
    pose_fields pose{m_translation, m_rotation, m_scale, m_local};
    matrix_to_euler_angles(pose, matrix);
    m_translation = pose.translation;
    m_rotation = pose.rotation;
    m_scale = pose.scale;
    m_local = pose.local_matrix;
}

void transformation::update_world_matrix(const mat4& parent_world) { m_world = multiply(parent_world, m_local); }

std::shared_ptr<transformation> make_transformation()
{
    auto made = std::make_shared<transformation>();
    // The matrices start as all zeros, and the world matrix is computed from the local one, so the
    // local one must come first.
    made->update_local_matrix();
    made->update_world_matrix(identity_matrix);
    return made;
}

} // namespace zvl::components
