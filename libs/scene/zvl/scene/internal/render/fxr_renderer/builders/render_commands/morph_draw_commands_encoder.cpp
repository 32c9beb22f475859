/*
 * Fills and blurs the morph field for the morph-enabled layers of the render list. At preprocess
 * the morph builder makes a chain per task and its handle is stored on the layer; each frame that
 * handle leads to the chain's passes, shaders and blur mesh in the resources manager. The walk
 * then appends the begin of the draw pass, the warp draws of the layer's entities, and a begin
 * with draws for each blur direction. As the layer carries the handle from one step to the other,
 * preprocess has to run before the first frame that should show a morph.
 */
#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/morph_draw_commands_encoder.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/internal/assets/materials/material.hpp"
#include "zvl/scene/internal/assets/meshes/mesh.hpp"
#include "zvl/scene/internal/assets/morphing.hpp"
#include "zvl/scene/internal/components/face_morphing.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/backend_context.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/render_list_walk.hpp"
#include "zvl/scene/internal/scene/layer.hpp"
#include "zvl/scene/internal/scene/render_list.hpp"
#include "zvl/scene/internal/updaters/updater_support.hpp"

namespace zvl {

namespace {

namespace errors = scene_errors::morph_draw_commands;

// The warp mesh and material an entity of a morph-enabled layer draws into
// the field, or nulls when it contributes nothing this frame.
struct warp_draw {
    // Neither pointer is owned; encode_commands uses both within the loop turn that asked for
    // them. They are set together or left null together, so testing the mesh alone is enough.
    const assets::mesh* mesh = nullptr;
    const assets::material* material = nullptr;
};

// An entity's activity covers its ancestors'.
warp_draw warp_of(entity& member)
{
    if (!member.is_active())
        return {};
    const auto* component = component_as<components::face_morphing>(member, interfaces::component_type::face_morphing);
    if (component == nullptr || !component->is_visible())
        return {};
    // A morphing of another implementation, like a component that holds none, casts to null and
    // contributes nothing.
    const auto* morph = dynamic_cast<const assets::morphing*>(component->get_morphing().get());
    if (morph == nullptr)
        return {};
    const auto warp_mesh = morph->get_warp_mesh();
    const auto* mesh = dynamic_cast<const assets::mesh*>(warp_mesh.get());
    // A mesh without data has nothing to draw yet.
    if (mesh == nullptr || mesh->render_handle() < 0 || morph->get_material()->pipeline_handle() < 0)
        return {};
    return {mesh, morph->get_material().get()};
}

} // namespace

void morph_draw_commands_encoder::preprocess(scene& scene)
{
    const render_list& list = render_list_of(scene, errors::k_source, errors::k_morph_list_line);
    morph_builder& builder = m_backend_context.get_morph_builder();
    for (const render_task& task : list.tasks())
        if (layer* drawn = layer_of(task); drawn != nullptr && drawn->is_morphing_enabled())
            drawn->set_morph_handle(builder.create_morph());
}

void morph_draw_commands_encoder::encode_commands(scene& scene, ::zvl::fxr::render_commands& commands)
{
    const render_list& list = render_list_of(scene, errors::k_source, errors::k_morph_draw_list_line);
    const std::uint32_t instances = m_backend_context.get_morph_builder().warp_draw_instances();
    for (const render_task& task : list.tasks()) {
        layer* drawn = layer_of(task);
        if (drawn == nullptr || !drawn->is_morphing_enabled() || !m_resources_manager.has_morph(drawn->morph_handle()))
            continue;
        const morph_view& morph = m_resources_manager.get_morph(drawn->morph_handle());
        // Begun before the entities are looked at, so a frame in which none of them contributes a
        // warp still begins this pass, and both blurs still follow it.
        encode_pass_begin(morph.draw_pass, commands);
        for (layer::entry& entry : drawn->entries()) {
            const warp_draw warp = warp_of(*entry.member);
            if (warp.mesh == nullptr)
                continue;
            // The casts of the handles cannot wrap: warp_of has already turned away a negative
            // mesh or pipeline handle.
            const mesh_view& view =
                m_resources_manager.get_mesh(static_cast<std::uint64_t>(warp.mesh->render_handle()));
            // An entity without a draw index draws with id 0.
            const auto draw_id = static_cast<std::uint32_t>(entry.member->draw_index().value_or(0));
            for (std::uint32_t drawable : view.drawables)
                encode_draw(static_cast<std::uint32_t>(warp.material->pipeline_handle()), drawable, draw_id, commands,
                            instances);
        }
        const mesh_view& blur = m_resources_manager.get_mesh(morph.blur_mesh);
        encode_pass_begin(morph.horizontal_blur_pass, commands);
        for (std::uint32_t drawable : blur.drawables)
            encode_draw(static_cast<std::uint32_t>(morph.horizontal_blur_shader), drawable, 0, commands);
        // Same mesh as the horizontal blur, but with draw id 1 instead of 0. Both blurs leave the
        // instance count at its default of 0, unlike the warp draws above.
        encode_pass_begin(morph.vertical_blur_pass, commands);
        for (std::uint32_t drawable : blur.drawables)
            encode_draw(static_cast<std::uint32_t>(morph.vertical_blur_shader), drawable, 1, commands);
    }
}

} // namespace zvl
