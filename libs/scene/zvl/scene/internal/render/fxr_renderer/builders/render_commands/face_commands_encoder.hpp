#pragma once

#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/render_commands_encoder.hpp"

#include <cstdint>

namespace zvl {

// A face asset's two auto-morph passes: each draws the face mesh into its
// own render target with its own material.
class face_auto_morph_source {
public:
    struct pass {
        std::uint64_t pass_handle;
        std::uint32_t shader_handle;
    };

    virtual ~face_auto_morph_source() = default;
    virtual pass auto_morph_pass() const = 0;
    virtual pass fisheye_auto_morph_pass() const = 0;
};

// Draws the auto-morph passes of every tracked face, but only when some
// material samples their results: "zvl_MORPH" for the plain pass,
// "zvl_UVMORPH" or "zvl_UVMORPH_FISHEYE" for the fisheye one, which mesh
// and lips morphs also need. What is needed is decided once, before the
// GPU build.
class face_commands_encoder final : public render_commands_encoder {
public:
    using render_commands_encoder::render_commands_encoder;

    void preprocess(scene& scene) override;
    void encode_commands(scene& scene, ::zvl::fxr::render_commands& commands) override;

    bool needs_morph() const noexcept { return m_needs_morph; }
    bool needs_uv_morph() const noexcept { return m_needs_uv_morph; }

private:
    void encode_pass(face_auto_morph_source::pass pass, const mesh_view& mesh,
                     ::zvl::fxr::render_commands& commands) const;

    bool m_needs_morph = false;
    bool m_needs_uv_morph = false;
};

} // namespace zvl
