/*
 * Keeps four shader vectors in step with plain float fields, so that a background picture can be
 * placed, turned, faded or replaced by a colour. A setter whose value shares a vector stores its
 * own field, then calls the send function that rebuilds the vector, so the other components keep
 * their values. The constructor creates the texture and the parameters, fills the vectors from the
 * field defaults, and only then registers them with the base material.
 */
#include "zvl/scene/internal/assets/materials/vbg_material.hpp"

#include "zvl/scene/internal/assets/images/texture.hpp"
#include "zvl/scene/internal/parameter.hpp"

namespace zvl::assets {

vbg_material::vbg_material(std::string name, fxr_render_engine& engine)
    : vbg_material(std::move(name), engine, read_builtin_program("vbg"))
{}

// Takes the program by value so that one read supplies both texts, each moved into the base from
// its own member.
vbg_material::vbg_material(std::string name, fxr_render_engine& engine, builtin_program program)
    : material(std::move(name), engine, std::move(program.vertex), std::move(program.fragment), {}, {}, {})
{
    m_background = std::make_shared<texture>(get_name() + "_bg_tex", &engine, m_resource_context);
    m_size_a = make_parameter("vbg_tex_size_a");
    m_scale_rot_mode = make_parameter("vbg_scale_rot_mode");
    m_clear_color = make_parameter("vbg_clear_color");
    m_switches = make_parameter("vbg_use_clear_color_and_guided");
    m_clear_color->set_vector4({0, 0, 0, 1});
    // With the field defaults these three calls send (0, 0, 0, 1), (1, 1, 0, 1) and (0, 1, 0, 0).
    send_size();
    send_scale_rotation();
    send_switches();
    for (const auto& p : {m_size_a, m_scale_rot_mode, m_clear_color, m_switches})
        add_parameter(p);
    add_image("s_bg_texture", m_background);
    set_state(k_fullscreen_pass_state);
}

void vbg_material::send_size() { m_size_a->set_vector4({m_width, m_height, 0, m_transparency}); }

void vbg_material::send_scale_rotation()
{
    m_scale_rot_mode->set_vector4({m_scale_x, m_scale_y, m_rotation, m_content_mode});
}

void vbg_material::send_switches() { m_switches->set_vector4({m_use_clear_color, m_guided_filter, 0, 0}); }

void vbg_material::set_background_size(float width, float height)
{
    m_width = width;
    m_height = height;
    send_size();
}

void vbg_material::set_transparency_factor(float factor)
{
    m_transparency = factor;
    send_size();
}

void vbg_material::set_rotation(float rotation)
{
    m_rotation = rotation;
    send_scale_rotation();
}

void vbg_material::set_scale(float x, float y)
{
    m_scale_x = x;
    m_scale_y = y;
    send_scale_rotation();
}

void vbg_material::set_content_mode(float mode)
{
    m_content_mode = mode;
    send_scale_rotation();
}

// No field backs the colour: the parameter alone holds it.
void vbg_material::set_clear_color(const interfaces::vec4& color) { m_clear_color->set_vector4(color); }

void vbg_material::set_use_clear_color(bool use)
{
    m_use_clear_color = use ? 1.0f : 0.0f;
    send_switches();
}

void vbg_material::set_guided_filter(bool enabled)
{
    m_guided_filter = enabled ? 1.0f : 0.0f;
    send_switches();
}

} // namespace zvl::assets
