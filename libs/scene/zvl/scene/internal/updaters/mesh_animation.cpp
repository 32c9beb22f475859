/*
 * Plays animations for the scene's mesh instances. update gathers the animation parameter list and
 * its size, then hands the walk to animate_meshes, which calls back into animate for instances
 * with a simulator. animate evaluates the simulator's bones and writes them to the mesh's
 * hierarchy texture; it does nothing if the simulator, the mesh or that texture is missing.
 */
#include "zvl/scene/internal/updaters/updaters.hpp"

#include "zvl/scene/scene.hpp"
#include "zvl/scene/internal/updaters/mesh_updates.hpp"
#include "zvl/scene/internal/animation/physics_simulator.hpp"
#include "zvl/scene/internal/assets/images/texture.hpp"
#include "zvl/scene/internal/assets/meshes/mesh.hpp"
#include "zvl/scene/internal/components/mesh_instance.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/assets_builder.hpp"

#include <chrono>

namespace zvl {

namespace {

// Three RGBA texels per bone hold its 3x4 skinning matrix.
constexpr std::int32_t k_texels_per_bone = 3;
constexpr double k_ns_per_second = 1e9;

} // namespace

void mesh_animation::animate(components::mesh_instance& instance, const mat4& world, std::int64_t time_ns,
                             const quat& rotation)
{
    const std::shared_ptr<physics_simulator>& simulator = instance.simulator();
    const auto* mesh = dynamic_cast<const assets::mesh*>(instance.get_mesh().get());
    if (!simulator || mesh == nullptr || !mesh->hierarchy_texture())
        return;
    // Simulation time counts from the instance's creation: created at 3 s, a frame at 5 s gives t
    // = 2.
    const std::int64_t created =
        std::chrono::duration_cast<std::chrono::nanoseconds>(instance.creation_time().time_since_epoch()).count();
    // A frame time from before the instance (another clock) is taken as it is.
    const double t = static_cast<double>(time_ns >= created ? time_ns - created : time_ns) / k_ns_per_second;
    const std::vector<physics_simulator::bone_rows>& rows = simulator->evaluate(
        world, rotation, simulator->bones_in_mv_space(), simulator->sim_type == physics_simulator::physics_type, t);
    // The texture is one row with three texels per bone, so 20 bones make 60 by 1. The byte count
    // fits that width only if bone_rows is 48 bytes, and rows must outlive the call since the data
    // is not owned.
    mesh->hierarchy_texture()->upload_pixels(
        data_t::create_non_owning(rows.data(), rows.size() * sizeof(physics_simulator::bone_rows)),
        static_cast<std::int32_t>(rows.size()) * k_texels_per_bone, 1, interfaces::pixel_format_type::rgba32f);
}

void mesh_animation::update(scene& owner, frame_data& frame, std::int64_t time_ns, const quat& rotation)
{
    const std::uint64_t list = owner.params_list(scene::anim_list);
    fxr_render_engine& engine = owner.render_engine();
    // An entity created after the GPU build has a draw index past the
    // list's elements.
    const std::uint64_t elements = engine.get_assets_builder().get_resources_manager().get_params_list(list).array_size;
    animate_meshes(*owner.root(), owner, frame, time_ns, {engine, list, elements}, rotation);
}

} // namespace zvl
