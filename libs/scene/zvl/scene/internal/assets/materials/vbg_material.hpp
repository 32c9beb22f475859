#pragma once

#include "zvl/scene/internal/assets/materials/builtin_shaders.hpp"
#include "zvl/scene/internal/assets/materials/material.hpp"

#include <zvl/interfaces/value_records.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <memory>

namespace zvl {

class parameter;

namespace assets {

class texture;

// Draws a background picture behind the person. It owns the background
// texture ("<name>_bg_tex", sampler "s_bg_texture") and the four vectors
// through which the camera composer places it:
//   "vbg_tex_size_a"                 (width, height, 0, transparency)
//   "vbg_scale_rot_mode"             (scale x, scale y, rotation, content mode)
//   "vbg_clear_color"                (r, g, b, a)
//   "vbg_use_clear_color_and_guided" (use clear colour, guided filter, 0, 0)
// Each setter changes its field and sends the whole vector. Render thread.
class vbg_material final : public material {
public:
    vbg_material(std::string name, fxr_render_engine& engine);

    void set_background_size(float width, float height);
    void set_transparency_factor(float factor);
    void set_rotation(float rotation);
    void set_scale(float x, float y);
    void set_content_mode(float mode);
    void set_clear_color(const interfaces::vec4& color);
    void set_use_clear_color(bool use);
    void set_guided_filter(bool enabled);

    const std::shared_ptr<texture>& background_texture() const noexcept { return m_background; }

private:
    vbg_material(std::string name, fxr_render_engine& engine, builtin_program program);

    void send_size();
    void send_scale_rotation();
    void send_switches();

    resource_context m_resource_context;
    float m_width = 0.0f;
    float m_height = 0.0f;
    float m_transparency = 1.0f;
    float m_rotation = 0.0f;
    float m_scale_x = 1.0f;
    float m_scale_y = 1.0f;
    float m_content_mode = 1.0f;
    float m_use_clear_color = 0.0f;
    float m_guided_filter = 1.0f;
    std::shared_ptr<parameter> m_size_a;
    std::shared_ptr<parameter> m_scale_rot_mode;
    std::shared_ptr<parameter> m_clear_color;
    std::shared_ptr<parameter> m_switches;
    std::shared_ptr<texture> m_background;
};

} // namespace assets
} // namespace zvl
