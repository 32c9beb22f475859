/*
 * Gives legacy scripts two read-outs of a scene: the parameters of its globals block and the world
 * matrix of an entity. Neither throws for something absent; they return an empty list or no value.
 */
#include "zvl/scene/legacy_script_support.hpp"

#include "zvl/scene/internal/components/transformation.hpp"
#include "zvl/scene/internal/parameter.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/parameters/parameters_block.hpp"
#include "zvl/scene/scene.hpp"

#include <zvl/interfaces/component.hpp>
#include <zvl/interfaces/entity.hpp>

#include <algorithm>

namespace zvl {

std::vector<std::shared_ptr<interfaces::parameter>> global_block_parameters(scene& target)
{
    const auto& blocks = target.parameter_blocks();
    const auto found = blocks.find(scene::globals_block);
    if (found == blocks.end() || !found->second)
        return {};
    const auto& held = found->second->parameters();
    // The list is a copy, but its pointers share the parameters with the block, so changing a
    // parameter through it changes the scene's.
    return {held.begin(), held.end()};
}

std::optional<interfaces::mat4x4> entity_world_matrix(const std::shared_ptr<interfaces::entity>& entity)
{
    if (!entity || !entity->has_component(interfaces::component_type::transformation))
        return std::nullopt;
    auto transformation = std::dynamic_pointer_cast<components::transformation>(
        entity->get_component(interfaces::component_type::transformation));
    // A transformation of another class counts as having no matrix.
    if (!transformation)
        return std::nullopt;
    interfaces::mat4x4 matrix;
    std::copy(transformation->get_world_matrix().begin(), transformation->get_world_matrix().end(), matrix.m);
    return matrix;
}

} // namespace zvl
