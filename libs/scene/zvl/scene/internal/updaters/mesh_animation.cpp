#include "zvl/scene/internal/updaters/updaters.hpp"

#include "zvl/scene/scene.hpp"
#include "zvl/scene/internal/updaters/mesh_updates.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/assets_builder.hpp"

namespace zvl {

// The rotation would orient gravity for simulated skeletons, which this
// build does not simulate.
void mesh_animation::update(scene& owner, frame_data& frame, std::int64_t time_ns, const quat&)
{
    const std::uint64_t list = owner.params_list(scene::anim_list);
    fxr_render_engine& engine = owner.render_engine();
    // An entity created after the GPU build has a draw index past the
    // list's elements.
    const std::uint64_t elements = engine.get_assets_builder().get_resources_manager().get_params_list(list).array_size;
    animate_meshes(*owner.root(), owner, frame, time_ns, {engine, list, elements});
}

} // namespace zvl
