#pragma once

#include <zvl/interfaces/value_records.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace zvl {

namespace interfaces {
class entity;
class parameter;
} // namespace interfaces

class scene;

// What legacy effect scripts read of a scene beyond its interfaces.

// The parameters of the scene's global block "vexa_GLOBALS", in block
// order; empty when the scene has no such block.
std::vector<std::shared_ptr<interfaces::parameter>> global_block_parameters(scene& target);

// The entity's world matrix as of the scene's last update (column-major);
// nothing when it has no transformation or is not an entity of a scene.
std::optional<interfaces::mat4x4> entity_world_matrix(const std::shared_ptr<interfaces::entity>& entity);

} // namespace zvl
