#pragma once

#include "zvl/renderer_common/gltf_records.hpp"
#include "zvl/renderer_common/internal/gltf/animations.hpp"
#include "zvl/renderer_common/internal/gltf/joints.hpp"
#include "zvl/renderer_common/internal/gltf/tally.hpp"

#include <list>
#include <memory>
#include <vector>

namespace zvl::gltf {

inline constexpr std::uint64_t k_frame_duration_ns = 33'333'333;

// Per animation, per frame (30 per second), one 3x4 matrix per joint:
// world * inverse bind. Every node is put back at its rest transform before
// each animation, and an animation runs for its longest track (none: 0
// frames). Without animations the single pose "static" of the current world
// matrices; with `use_physics` the single rest pose "static" of world
// matrices for skeleton roots and local matrices for the other joints.
// Moves the animated nodes and leaves the tree in the last baked pose.
// Animations that together ask for more frames than the import's matrix or
// node-update limits allow are refused before any is baked; `tally` counts
// the node updates made.
std::list<baked_animation> bake_bone_animations(const std::vector<animation>& animations,
                                                const std::vector<joint>& joints,
                                                const std::shared_ptr<hierarchical_node>& root, bool use_physics);
std::list<baked_animation> bake_bone_animations(const std::vector<animation>& animations,
                                                const std::vector<joint>& joints,
                                                const std::shared_ptr<hierarchical_node>& root, bool use_physics,
                                                import_tally& tally);

// Rows 0 to 2 of a column-major matrix.
joint_matrix top_rows(const glm::mat4& m);

} // namespace zvl::gltf
