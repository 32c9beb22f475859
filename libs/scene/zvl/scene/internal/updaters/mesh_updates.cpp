/*
 * Walks the entities below a root to update meshes and advance their animation. update_meshes only
 * calls the mesh hook, while animate_meshes picks one source of motion per instance, in the order
 * procedural, simulated, track, and writes sampling values for the last two. A mesh that is not an
 * assets::mesh gets no hook call and is reported with a bone count of 0.
 */
#include "zvl/scene/internal/updaters/mesh_updates.hpp"

#include "zvl/scene/internal/animation/procedural_mesh_animation.hpp"
#include "zvl/scene/internal/assets/meshes/mesh.hpp"
#include "zvl/scene/internal/components/mesh_instance.hpp"
#include "zvl/scene/internal/components/transformation.hpp"
#include "zvl/scene/internal/updaters/updater_support.hpp"
#include "zvl/scene/internal/updaters/updaters.hpp"
#include "zvl/scene/internal/entity/entity_walk.hpp"
#include "zvl/scene/fxr_render_engine.hpp"

#include <array>

namespace zvl {

namespace {

components::mesh_instance* instance_of(const entity& e)
{
    return dynamic_cast<components::mesh_instance*>(e.component(interfaces::component_type::mesh_instance).get());
}

// The mesh as one of ours: only those have a per-frame hook and bones.
assets::mesh* mesh_of(const components::mesh_instance& instance)
{
    return dynamic_cast<assets::mesh*>(instance.get_mesh().get());
}

} // namespace

void update_meshes(const entity& root, interfaces::scene& scene, frame_data& frame)
{
    for_each_descendant(root, [&](entity& e) {
        const components::mesh_instance* instance = instance_of(e);
        if (instance == nullptr)
            return;
        // Entities must be owned by a shared_ptr, because shared_from_this throws
        // std::bad_weak_ptr otherwise.
        if (assets::mesh* mesh = mesh_of(*instance))
            mesh->update(scene, frame, e.shared_from_this());
    });
}

void animate_meshes(const entity& root, interfaces::scene& scene, frame_data& frame, std::int64_t time_ns,
                    const animation_values_list& values, const quat& rotation)
{
    for_each_descendant(root, [&](entity& e) {
        components::mesh_instance* instance = instance_of(e);
        if (instance == nullptr || !instance->get_mesh())
            return;
        // A procedural animation ends the visit here, so the entity's list element is not written.
        if (const auto& procedural = instance->procedural_animation()) {
            procedural->animate(e, scene, frame, time_ns);
            return;
        }
        // Simulated bones are one frame of the hierarchy texture.
        float frame_value = 0.f;
        float frames = 1.f;
        if (instance->simulator()) {
            const auto* transform =
                component_as<components::transformation>(e, interfaces::component_type::transformation);
            // animate returns without uploading when the mesh has no hierarchy texture; the
            // one-frame values are still written below.
            mesh_animation::animate(*instance, transform ? transform->get_world_matrix() : components::identity_matrix,
                                    time_ns, rotation);
        } else {
            instance->advance_animation(time_ns);
            frame_value = instance->current_frame();
            frames = instance->frame_count();
        }

        // The animation has already moved on by now, so for an entity without its own element only
        // the write is dropped.
        const auto index = e.draw_index();
        if (!e.owns_draw_index() || !index || static_cast<std::uint32_t>(*index) >= values.elements)
            return;
        const assets::mesh* mesh = mesh_of(*instance);
        const std::array<float, 4> sample = {frame_value, frames, static_cast<float>(mesh ? mesh->bone_count() : 0),
                                             0.f};
        values.engine.set_parameter(values.handler, static_cast<std::uint32_t>(*index), sample.data());
    });
}

} // namespace zvl
