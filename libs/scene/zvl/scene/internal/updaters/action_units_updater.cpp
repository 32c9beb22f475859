/*
 * Copies the action unit weights of the frame's first face into the float4 elements of an engine
 * parameter list. The scene's binding names the list, the map from packed slot to unit and,
 * optionally, an engine of its own; without one the scene's render engine is used. If no list is
 * bound or the frame has no weights, the elements are left as they were.
 */
#include "zvl/scene/internal/updaters/updaters.hpp"

#include "zvl/scene/scene.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/assets_builder.hpp"

#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_results.hpp>

#include <array>

namespace zvl {

void action_units_updater::update(scene& owner, frame_data& frame, std::int64_t, const quat&)
{
    const scene::action_unit_binding& binding = owner.action_units();
    if (binding.list == -1)
        return;
    const action_units_data* units = frame.find_event<action_units_data>();
    if (units == nullptr || units->faces.empty() || units->faces.front().units.empty())
        return;
    const std::vector<float>& weights = units->faces.front().units;
    const std::vector<std::int32_t>& map = binding.indices;
    fxr_render_engine& engine = binding.engine != nullptr ? *binding.engine : owner.render_engine();
    const auto list = static_cast<std::uint64_t>(binding.list);

    // The list was sized for the action units an effect can name; a face
    // record with more weights than that must not reach past its elements.
    const std::uint64_t elements = engine.get_assets_builder().get_resources_manager().get_params_list(list).array_size;
    const std::size_t n = weights.size();
    // Each element takes four map slots: with 6 weights, j = 0 and j = 1 are written and j = 2
    // stops because 8 is not below 6.
    for (std::size_t j = 0; 4 * j < n && j < elements; ++j) {
        // A slot whose map entry is missing, negative or past the weights sends 0.
        std::array<float, 4> vector{};
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t slot = 4 * j + k;
            if (slot >= map.size())
                continue;
            const std::int32_t unit = map[slot];
            if (unit >= 0 && static_cast<std::size_t>(unit) < n)
                vector[k] = weights[static_cast<std::size_t>(unit)];
        }
        engine.set_parameter(list, static_cast<std::uint32_t>(j), vector.data());
    }
}

} // namespace zvl
