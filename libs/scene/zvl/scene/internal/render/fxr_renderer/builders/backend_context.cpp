#include "zvl/scene/internal/render/fxr_renderer/builders/backend_context.hpp"

#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/face_commands_encoder.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/main_render_commands_encoder.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/morph_draw_commands_encoder.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/procedural_textures_commands_encoder.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/shaders/glsl3_shader_header_generator.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/shaders/glslang_shader_compiler.hpp"
#include "zvl/scene/internal/render/fxr_renderer/misc/types_casts.hpp"

namespace zvl {

namespace {

std::unique_ptr<shader_processor> make_processor(interfaces::render_backend_type type)
{
    if (type == interfaces::render_backend_type::metal)
        return std::make_unique<spirv_shader_processor>(std::make_unique<glslang_shader_compiler>());
    return std::make_unique<shader_processor>();
}

} // namespace

fxr_backend_context::fxr_backend_context(interfaces::render_backend_type type,
                                         ::zvl::fxr::frame_resources& frame_resources,
                                         fxr_resources_manager& resources_manager, resource_context* resource_context)
    : m_type(type), m_mesh_builder(gl_scene_attrib_type_cast, frame_resources, resources_manager),
      m_textures_builder(frame_resources), m_parameters_builder(frame_resources, resources_manager),
      m_shader_builder(frame_resources, *this, resource_context), m_shader_processor(make_processor(type)),
      m_passes_builder(frame_resources, resources_manager),
      m_commands_aggregate(std::make_unique<render_commands_encoders_aggregate>(
          resources_manager, std::vector<std::unique_ptr<render_commands_encoder>>{}))
{
    // The frame's passes come in this order: tracked faces, morph chains,
    // procedural textures, then the render list itself.
    m_commands_aggregate->add(std::make_unique<face_commands_encoder>(resources_manager));
    m_commands_aggregate->add(std::make_unique<morph_draw_commands_encoder>(resources_manager));
    m_commands_aggregate->add(std::make_unique<procedural_textures_commands_encoder>(resources_manager));
    m_commands_aggregate->add(std::make_unique<main_render_commands_encoder>(resources_manager));
    m_shader_processor->set_header_generator(std::make_unique<glsl3_shader_header_generator>(
        frame_resources, resources_manager, resource_context, static_cast<int>(get_backend_type())));
}

fxr_backend_context::~fxr_backend_context()
{
    // The aggregate and its encoders go first; the members follow in
    // reverse order of construction.
    m_commands_aggregate.reset();
}

} // namespace zvl
