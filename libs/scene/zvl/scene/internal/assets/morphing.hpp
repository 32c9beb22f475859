#pragma once

#include "zvl/scene/internal/assets/materials/builtin_shaders.hpp"

#include <zvl/interfaces/morphing.hpp>
#include <zvl/utils/log.hpp>

#include <memory>
#include <string>

namespace zvl {

class fxr_render_engine;

namespace assets {

class attachment;
class material;

// Throws std::invalid_argument "invalid morph type: <n>" for a type other
// than beauty, mesh and lips.
void check_morphing_type(interfaces::morphing_type type);

// The base name of the built-in program a morph of this type draws with
// (see read_builtin_program); the same error as check_morphing_type.
const char* morphing_program(interfaces::morphing_type type);

// A face morph with the material its warp mesh is drawn with into a morph
// chain's field. Beauty and lips morphs carry their warp in the mesh's own
// vertices; a mesh morph moves the tracked face by its mesh's offsets from
// the face's rest positions, which it samples from the static-position
// image.
class morphing final : public interfaces::morphing, logged_object {
public:
    // `texts` is the program named by morphing_program(type), read by the
    // caller so that morphs of one effect share one read. A type outside
    // beauty, mesh and lips throws std::invalid_argument
    // "invalid morph type: <n>".
    morphing(std::string name, interfaces::morphing_type type, builtin_program texts,
             std::shared_ptr<attachment> static_positions, fxr_render_engine* engine);
    ~morphing() override;

    interfaces::morphing_type get_type() const override { return m_type; }
    std::string get_name() const override { return m_name; }
    void set_warp_mesh(const std::shared_ptr<interfaces::mesh>& warp_mesh) override { m_warp_mesh = warp_mesh; }
    std::shared_ptr<interfaces::mesh> get_warp_mesh() const override { return m_warp_mesh; }

    // Components bind images and set the weight here; it is never replaced.
    const std::shared_ptr<material>& get_material() const noexcept { return m_material; }

private:
    std::shared_ptr<interfaces::mesh> m_warp_mesh;
    std::shared_ptr<material> m_material;
    interfaces::morphing_type m_type;
    std::string m_name;
};

} // namespace assets
} // namespace zvl
