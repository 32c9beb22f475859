#include "zvl/scene/internal/updaters/updaters.hpp"

#include "zvl/scene/internal/components/transformation.hpp"
#include "zvl/scene/internal/entity/entity_walk.hpp"
#include "zvl/scene/scene.hpp"
#include "zvl/scene/internal/updaters/updater_support.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/assets_builder.hpp"

namespace zvl {

void xform_updater::update(scene& owner, frame_data&, std::int64_t, const quat&)
{
    using interfaces::component_type;
    const std::uint64_t list = owner.params_list(scene::mv_list);
    fxr_render_engine& engine = owner.render_engine();
    // An entity created after the GPU build has a draw index past the
    // list's elements; its world matrix has nowhere to go.
    const std::uint64_t elements = engine.get_assets_builder().get_resources_manager().get_params_list(list).array_size;

    // Parents come before their children, so a parent's world matrix is
    // already this frame's when a child's is made.
    for_each_descendant(*owner.root(), [&](entity& e) {
        auto* placed = component_as<components::transformation>(e, component_type::transformation);
        if (placed == nullptr)
            return;
        const mat4* parent_world = &components::identity_matrix;
        if (const auto parent = e.parent())
            if (auto* above = component_as<components::transformation>(*parent, component_type::transformation))
                parent_world = &above->get_world_matrix();
        placed->update_world_matrix(*parent_world);
        const auto index = e.draw_index();
        if (e.owns_draw_index() && index && static_cast<std::uint64_t>(static_cast<std::uint32_t>(*index)) < elements)
            engine.set_parameter(list, static_cast<std::uint32_t>(*index), placed->get_world_matrix().data());
    });
}

} // namespace zvl
