#pragma once

#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/face_commands_encoder.hpp"

#include <zvl/interfaces/entity.hpp>
#include <zvl/interfaces/face.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace zvl {

class fxr_render_engine;

namespace assets {

class attachment;
class material;
class render_target;

// A face slot without a mesh of its own: a name and the index of the
// tracked face it follows.
class empty_face : public interfaces::face {
public:
    explicit empty_face(std::string name) : m_name(std::move(name)) {}

    std::string get_name() const override { return m_name; }
    std::int32_t get_index() const override { return m_index; }
    void set_index(std::int32_t index) override { m_index = index; }
    // Throws std::logic_error: an empty face draws nothing.
    void set_face_mesh(const std::shared_ptr<interfaces::mesh>& face_mesh) override;
    std::shared_ptr<interfaces::mesh> get_face_mesh() const override { return nullptr; }

private:
    std::int32_t m_index = 0;
    std::string m_name;
};

// A tracked face with its mesh and its two auto-morph passes. Each pass
// draws the face mesh into a 256 x 256 half-float texture in which texel
// (u, v) holds the tracked position of the face point with texture
// coordinates (u, v); the fisheye pass spreads the middle of the face over
// more texels. Materials sample them as "zvl_MORPH" (plain) and
// "zvl_UVMORPH", "zvl_UVMORPH_FISHEYE" (fisheye).
class face final : public empty_face, public face_auto_morph_source {
public:
    struct pass_set {
        std::shared_ptr<render_target> target;
        std::shared_ptr<attachment> texture;
        std::shared_ptr<material> program;
    };

    // Reads the pass shaders from the library's resources; their errors
    // propagate.
    face(std::string name, fxr_render_engine* engine);
    ~face() override;

    void set_face_mesh(const std::shared_ptr<interfaces::mesh>& face_mesh) override { m_face_mesh = face_mesh; }
    std::shared_ptr<interfaces::mesh> get_face_mesh() const override { return m_face_mesh; }

    pass auto_morph_pass() const override { return pass_of(m_plain); }
    pass fisheye_auto_morph_pass() const override { return pass_of(m_fisheye); }

    // The texture bound under "zvl_UVMORPH".
    const pass_set& active_set() const noexcept { return m_active; }
    const pass_set& plain_set() const noexcept { return m_plain; }
    const pass_set& fisheye_set() const noexcept { return m_fisheye; }

private:
    static pass pass_of(const pass_set& set);
    void create_auto_morph_targets();

    pass_set m_active;
    pass_set m_plain;
    pass_set m_fisheye;
    std::shared_ptr<interfaces::mesh> m_face_mesh;
    fxr_render_engine* m_render_engine;
};

// The face asset of the nearest face-tracker ancestor of the entity, or
// null when there is none or its tracker holds no face with textures.
const face* tracked_face_above(const std::shared_ptr<interfaces::entity>& owner);

} // namespace assets
} // namespace zvl
