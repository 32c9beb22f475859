#include "zvl/scene/internal/scene/camera.hpp"

#include <cmath>

namespace zvl {

namespace {

constexpr float degrees_to_radians = 0.017453292f;

// Depth terms of the fixed planes, near 1 and far 1000.
constexpr float perspective_m22 = -1.002002f;  // -(far + near) / (far - near)
constexpr float perspective_m32 = -2.002002f;  // -2 far near / (far - near)
constexpr float orthographic_m22 = -0.002002f; // -2 / (far - near)
constexpr float orthographic_m32 = -1.002002f; // -(far + near) / (far - near)

// Entry in column c, row r.
float& at(mat4& m, int c, int r) { return m[static_cast<std::size_t>(c * 4 + r)]; }

// The field of view spans the longer side: a landscape frame narrows the
// angle for the vertical axis.
mat4 perspective(float fov_degrees, float width, float height)
{
    float f = fov_degrees * degrees_to_radians;
    float aspect = width / height;
    if (aspect > 1.f)
        f = 2.f * std::atan(std::tan(f / 2.f) / aspect);
    float c = std::cos(f / 2.f) / std::sin(f / 2.f);
    mat4 m{};
    at(m, 0, 0) = c * height / width;
    at(m, 1, 1) = c;
    at(m, 2, 2) = perspective_m22;
    at(m, 2, 3) = -1.f;
    at(m, 3, 2) = perspective_m32;
    return m;
}

mat4 orthographic(float width, float height)
{
    mat4 m{};
    at(m, 0, 0) = 2.f / width;
    at(m, 1, 1) = 2.f / height;
    at(m, 2, 2) = orthographic_m22;
    at(m, 3, 2) = orthographic_m32;
    at(m, 3, 3) = 1.f;
    return m;
}

} // namespace

camera::camera() { set_parameters(get_parameters()); }

void camera::set_parameters(const interfaces::camera_parameters& parameters)
{
    m_type = parameters.type;
    m_z_near = parameters.z_near;
    m_z_far = parameters.z_far;
    m_fov = parameters.fov;
    m_frame_width = static_cast<std::uint32_t>(parameters.frame_width);
    m_frame_height = static_cast<std::uint32_t>(parameters.frame_height);

    float width = m_frame_width == 0 ? 1.f : static_cast<float>(m_frame_width);
    float height = m_frame_height == 0 ? 1.f : static_cast<float>(m_frame_height);
    switch (m_type) {
    case interfaces::projection_type::perspective:
        m_projection = perspective(m_fov, width, height);
        break;
    case interfaces::projection_type::orthographic:
        m_projection = orthographic(width, height);
        break;
    default:
        break; // An unknown type keeps the previous matrix.
    }
}

interfaces::camera_parameters camera::get_parameters() const
{
    return {m_type,
            m_z_near,
            m_z_far,
            m_fov,
            static_cast<std::int32_t>(m_frame_width),
            static_cast<std::int32_t>(m_frame_height)};
}

void camera::set_frame_size(std::uint32_t width, std::uint32_t height)
{
    m_frame_width = width;
    m_frame_height = height;
}

} // namespace zvl
