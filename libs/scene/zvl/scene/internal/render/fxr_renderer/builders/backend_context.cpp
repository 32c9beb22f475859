/*
 * Assembles for one back end the builders, the shader processor and the command encoders that work
 * on a scene. The constructor ties them to the frame resources and resources manager, which it
 * receives by reference and which must therefore outlive the context. Several parts also refer
 * back to the context itself. The encoder aggregate calls static_pos_request with the scene being
 * drawn, which turns a pending record of the asset manager into a pass request.
 */
#include "zvl/scene/internal/render/fxr_renderer/builders/backend_context.hpp"

#include "zvl/scene/asset_manager.hpp"
#include "zvl/scene/internal/assets/materials/material.hpp"
#include "zvl/scene/internal/assets/meshes/mesh.hpp"
#include "zvl/scene/internal/assets/render_target.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/face_commands_encoder.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/main_render_commands_encoder.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/morph_draw_commands_encoder.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/procedural_textures_commands_encoder.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/shaders/glsl3_shader_header_generator.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/shaders/glslang_shader_compiler.hpp"
#include "zvl/scene/internal/render/fxr_renderer/misc/types_casts.hpp"
#include "zvl/scene/scene.hpp"

namespace zvl {

namespace {

// Types other than Metal get the base processor; assets_builder::select_backend lets only OpenGL
// through besides it.
std::unique_ptr<shader_processor> make_processor(interfaces::render_backend_type type)
{
    if (type == interfaces::render_backend_type::metal)
        return std::make_unique<spirv_shader_processor>(std::make_unique<glslang_shader_compiler>());
    return std::make_unique<shader_processor>();
}

// The warp field is drawn multisampled for smooth edges, and every warp
// mesh nine times: once sharp and eight times half a pixel aside, behind.
constexpr std::uint32_t k_draw_pass_samples = 4;
constexpr std::uint32_t k_warp_draw_instances = 9;

} // namespace

// Gives null when nothing is pending or a part is not built yet. Otherwise the result points to a
// member, so the caller does not own it, and the next request that succeeds overwrites it.
static_pos_pass_request* fxr_backend_context::static_pos_request(scene& drawn)
{
    asset_manager* manager = drawn.assets();
    if (manager == nullptr)
        return nullptr;
    // Taken by reference so that clearing pending below reaches the manager's own record; on a
    // copy, the pass would be requested again at the next call.
    asset_manager::static_pos_pass& pass = manager->static_pos_pass_record();
    if (!pass.pending)
        return nullptr;
    // The cast gives null both for an absent mesh and for one of another class, so one test below
    // covers both.
    const auto* mesh = dynamic_cast<const assets::mesh*>(pass.mesh.get());
    // Parts the GPU build has not made yet: the pass waits for them.
    if (mesh == nullptr || mesh->render_handle() < 0 || pass.render_target->pass_handle() < 0 ||
        pass.material->pipeline_handle() < 0)
        return nullptr;
    // Cleared only once all three handles exist, so a pass that is not ready stays pending and is
    // tried again, while a ready one is handed out once. The handles are known to be non-negative
    // here, so the casts to unsigned keep their values.
    pass.pending = false;
    m_static_pos_request = {true, static_cast<std::uint64_t>(pass.render_target->pass_handle()),
                            static_cast<std::uint32_t>(pass.material->pipeline_handle()),
                            static_cast<std::uint64_t>(mesh->render_handle())};
    return &m_static_pos_request;
}

// The mesh and textures builders share the one m_account, which has to be constructed before them.
// The shader and morph builders receive *this while the context is still under construction, so
// their constructors must not use members that come later. The callback captures this, so the
// context must stay at its address for as long as the aggregate lives.
fxr_backend_context::fxr_backend_context(interfaces::render_backend_type type,
                                         ::zvl::fxr::frame_resources& frame_resources,
                                         fxr_resources_manager& resources_manager, resource_context* resource_context)
    : m_type(type), m_account(std::make_shared<fxr::device_account>(fxr::device_account::default_limit())),
      m_mesh_builder(gl_scene_attrib_type_cast, frame_resources, resources_manager, m_account),
      m_textures_builder(frame_resources, m_account), m_parameters_builder(frame_resources, resources_manager),
      m_shader_builder(frame_resources, *this, resource_context), m_shader_processor(make_processor(type)),
      m_passes_builder(frame_resources, resources_manager),
      m_morph_builder(*this, resources_manager, k_draw_pass_samples, k_warp_draw_instances),
      m_commands_aggregate(std::make_unique<render_commands_encoders_aggregate>(
          resources_manager, std::vector<std::unique_ptr<render_commands_encoder>>{},
          [this](scene& drawn) { return static_pos_request(drawn); }))
{
    // The frame's passes come in this order: tracked faces, morph chains,
    // procedural textures, then the render list itself.
    m_commands_aggregate->add(std::make_unique<face_commands_encoder>(resources_manager));
    m_commands_aggregate->add(std::make_unique<morph_draw_commands_encoder>(resources_manager, *this));
    m_commands_aggregate->add(std::make_unique<procedural_textures_commands_encoder>(resources_manager));
    m_commands_aggregate->add(
        std::make_unique<main_render_commands_encoder>(resources_manager, *this, frame_resources));
    // Both back ends get the same kind of header generator, with the backend type passed along as
    // a number.
    m_shader_processor->set_header_generator(std::make_unique<glsl3_shader_header_generator>(
        frame_resources, resources_manager, resource_context, static_cast<int>(get_backend_type())));
}

// The aggregate's callback captures this and two of the encoders were given *this, so they must
// not outlive the members they can reach through it.
fxr_backend_context::~fxr_backend_context()
{
    // The aggregate and its encoders go first; the members follow in
    // reverse order of construction.
    m_commands_aggregate.reset();
}

} // namespace zvl
