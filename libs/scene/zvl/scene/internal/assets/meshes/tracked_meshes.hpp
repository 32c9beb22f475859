#pragma once

#include "zvl/scene/internal/assets/meshes/mesh.hpp"

#include <array>
#include <memory>

namespace zvl {

class parameter;
class parameters_block;

namespace assets {

// Built-in meshes that rewrite their dynamic vertex stream every frame from
// what the recognizer found. Each is filled once with the generator of its
// name first; a frame without the events they read leaves them as they
// were. Render thread.

// The 68 landmarks of the face tracked by the nearest face-tracker ancestor,
// in the face result's point space; "zvl_landmarks_transform" takes them to
// normalised device coordinates of the effect.
class face_lms_mesh final : public mesh {
public:
    face_lms_mesh(const std::string& name, fxr_render_engine* engine, resource_context& context);
    ~face_lms_mesh() override;

    void update(interfaces::scene& scene, frame_data& frame,
                const std::shared_ptr<interfaces::entity>& entity) override;

    const std::shared_ptr<parameter>& transform() const noexcept { return m_transform; }
    const std::shared_ptr<parameters_block>& parameters() const noexcept { return m_parameters; }

private:
    std::shared_ptr<parameter> m_transform;
    std::shared_ptr<parameters_block> m_parameters;
    bool m_warned = false;
};

// The sides of up to four face rectangles as point pairs (eight points a
// rectangle); "zvl_face_box_transform" as for the landmarks.
class face_box_mesh final : public mesh {
public:
    face_box_mesh(const std::string& name, fxr_render_engine* engine, resource_context& context);
    ~face_box_mesh() override;

    void update(interfaces::scene& scene, frame_data& frame,
                const std::shared_ptr<interfaces::entity>& entity) override;

    const std::shared_ptr<parameter>& transform() const noexcept { return m_transform; }
    const std::shared_ptr<parameters_block>& parameters() const noexcept { return m_parameters; }

private:
    std::shared_ptr<parameter> m_transform;
    std::shared_ptr<parameters_block> m_parameters;
    // Sixteen floats a rectangle: 32 two-float vertices in all.
    std::array<std::array<float, 16>, 4> m_boxes{};
};

// The 39 landmarks (x, y, z) of the body the nearest body-tracker ancestor
// follows.
class body_lms_mesh final : public mesh {
public:
    using mesh::mesh;
    ~body_lms_mesh() override;

    void update(interfaces::scene& scene, frame_data& frame,
                const std::shared_ptr<interfaces::entity>& entity) override;

private:
    bool m_warned = false;
};

// Textured nails: a parameter "zvl_<name>_tex_st" of its own, (0, 0, 0, 0),
// for the effect's material; no per-frame work.
class nail_mesh final : public mesh {
public:
    nail_mesh(const std::string& name, fxr_render_engine* engine, resource_context& context);
    ~nail_mesh() override;

    void update(interfaces::scene&, frame_data&, const std::shared_ptr<interfaces::entity>&) override {}

    const std::shared_ptr<parameter>& tex_st() const noexcept { return m_tex_st; }
    const std::shared_ptr<parameters_block>& parameters() const noexcept { return m_parameters; }

private:
    std::shared_ptr<parameter> m_tex_st;
    std::shared_ptr<parameters_block> m_parameters;
};

} // namespace assets
} // namespace zvl
