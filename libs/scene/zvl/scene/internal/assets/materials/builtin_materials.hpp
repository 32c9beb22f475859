#pragma once

#include "zvl/scene/internal/assets/materials/builtin_shaders.hpp"
#include "zvl/scene/internal/assets/materials/material.hpp"

namespace zvl {

class asset_manager;

namespace assets {

// Copies "tex_src" pixel for pixel; the material's default state.
class copy_pixels_material final : public material {
public:
    copy_pixels_material(std::string name, fxr_render_engine& engine);

private:
    copy_pixels_material(std::string name, fxr_render_engine& engine, builtin_program program);
};

// A face retouch with its default strengths, each a vec4 (value, 0, 0, 1):
// "teeth_whitening", "eyes_whitening", "skin_soft", "teeth_sharpen",
// "eyes_sharpen", "psi".
class retouch_material final : public material {
public:
    retouch_material(std::string name, fxr_render_engine& engine);

private:
    retouch_material(std::string name, fxr_render_engine& engine, builtin_program program);
};

// Registers "materials/camera", "materials/copy_pixels" and
// "materials/retouch" with the manager; each builds on the manager's render
// engine at the time of the call and ignores the shader path.
void register_builtin_materials(asset_manager& manager);

} // namespace assets
} // namespace zvl
