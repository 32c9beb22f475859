#pragma once

#include <zvl/interfaces/camera.hpp>
#include <zvl/types/pose.hpp>

#include <cstdint>
#include <memory>

namespace zvl {

// The scene camera. Besides set_parameters, the face transform extractor
// and the hands updater write the projection and the frame values directly
// every frame while they track something.
class camera final : public interfaces::camera, public std::enable_shared_from_this<camera> {
public:
    // Perspective, 640 x 480, 55 degrees, its projection computed.
    camera();

    void set_parameters(const interfaces::camera_parameters& parameters) override;
    interfaces::camera_parameters get_parameters() const override;

    // Column-major, handed to shaders as is.
    const mat4& get_projection() const { return m_projection; }
    void set_projection(const mat4& projection) { m_projection = projection; }
    void set_projection_type(interfaces::projection_type type) { m_type = type; }
    std::uint32_t get_frame_width() const { return m_frame_width; }
    std::uint32_t get_frame_height() const { return m_frame_height; }
    void set_frame_size(std::uint32_t width, std::uint32_t height);
    float get_fov() const { return m_fov; }
    void set_fov(float degrees) { m_fov = degrees; }
    float get_z_near_adjustment() const { return m_z_near; }
    void set_z_near_adjustment(float value) { m_z_near = value; }
    float get_z_far_adjustment() const { return m_z_far; }
    void set_z_far_adjustment(float value) { m_z_far = value; }
    // Frame width / height as the transform extractor last wrote it; the
    // camera itself never reads it.
    float get_aspect() const { return m_aspect; }
    void set_aspect(float aspect) { m_aspect = aspect; }

private:
    mat4 m_projection{};
    std::uint32_t m_frame_width = 640;
    std::uint32_t m_frame_height = 480;
    float m_fov = 55.f;
    float m_z_near = 0.f;
    float m_z_far = 0.f;
    float m_aspect = 4.f / 3.f;
    interfaces::projection_type m_type = interfaces::projection_type::perspective;
};

} // namespace zvl
