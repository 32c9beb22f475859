#pragma once

#include "zvl/renderer_common/gltf_records.hpp"
#include "zvl/renderer_common/internal/gltf/hierarchy.hpp"
#include "zvl/renderer_common/internal/gltf/skins.hpp"

#include <glm/mat4x4.hpp>

#include <memory>
#include <vector>

namespace zvl::gltf {

// One distinct joint node of a model; its position in the joint list is its
// joint number in packed vertices, baked matrices and physics bones.
struct joint {
    glm::mat4 inverse_bind_matrix{1.f};
    std::shared_ptr<hierarchical_node> node;
};

// Every joint node of the skins once (a node shared by several skins keeps
// its first inverse-bind matrix), ordered so that a joint whose parent node
// is also a joint comes after it. Raises std::runtime_error naming the skin
// for a joint outside the scene's hierarchy or fewer inverse-bind matrices
// than joints.
std::vector<joint> collect_joints(const std::vector<skin>& skins);

// Position of the first joint whose node is the parent of `node`, or -1.
std::ptrdiff_t parent_joint(const std::vector<joint>& joints, const hierarchical_node& node);

// Parent numbers (a skeleton root names itself), inverse-bind matrices and
// node names, in joint-list order.
physics_bones make_physics_bones(const std::vector<joint>& joints);

} // namespace zvl::gltf
