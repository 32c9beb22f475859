#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <tiny_gltf.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zvl::gltf {

// One node of a model's node tree. A parent owns its children; the tree
// holds a separate object each time a scene or a parent lists a glTF node.
struct hierarchical_node {
    std::weak_ptr<hierarchical_node> parent;
    std::vector<std::shared_ptr<hierarchical_node>> children;
    std::int32_t index = -1; // glTF node index; -1 for the synthetic root
    glm::vec3 translation{0.f, 0.f, 0.f};
    glm::vec3 scale{1.f, 1.f, 1.f};
    glm::quat rotation{1.f, 0.f, 0.f, 0.f}; // stored x, y, z, w; used as stored, not normalised
    glm::mat4 world_matrix{1.f};            // column-major; parent world * local, as of the last update
    std::string name;

    hierarchical_node() = default;
    hierarchical_node(const hierarchical_node&) = delete;
    hierarchical_node& operator=(const hierarchical_node&) = delete;
    // Releases deep subtrees without recursing once per level.
    ~hierarchical_node();
};

// The tree of the model's first scene under a synthetic root (index -1).
// Throws std::out_of_range for a model without scenes, a node index outside
// the node list or a too-short translation, scale or rotation; refuses (with
// std::runtime_error) nodes with several parents, cycles and trees past the
// import's size and depth limits.
std::shared_ptr<hierarchical_node> build_hierarchy(const tinygltf::Model& model);

// The node made from `node` with its subtree, attached to `parent` (not added
// to the parent's children). Checks as build_hierarchy.
std::shared_ptr<hierarchical_node> make_node(const tinygltf::Model& model, const tinygltf::Node& node,
                                             const std::shared_ptr<hierarchical_node>& parent);

// translation * rotation * scale.
glm::mat4 local_matrix(const hierarchical_node& node);

// world = parent's cached world * local (local alone without a live parent).
void update_world_matrix(hierarchical_node& node);

// Updates the node and then its whole subtree, parents before children.
void update_world_matrices(hierarchical_node& node);

// Visits the subtree in pre-order (parents before children, children in
// order) until `visit` returns true; returns that node, or empty.
std::shared_ptr<hierarchical_node>
walk_preorder(const std::shared_ptr<hierarchical_node>& node,
              const std::function<bool(const std::shared_ptr<hierarchical_node>&)>& visit);

// The first node in pre-order whose index is `index`, or empty.
std::shared_ptr<hierarchical_node> find_node(const std::shared_ptr<hierarchical_node>& node, int index);

// find_node for callers that look up many indices: the tree is walked once,
// keeping the first node of each index in pre-order, and each look-up is
// one hash probe instead of a walk.
class node_index {
public:
    explicit node_index(const std::shared_ptr<hierarchical_node>& root);
    std::shared_ptr<hierarchical_node> find(int index) const;

private:
    std::unordered_map<int, std::shared_ptr<hierarchical_node>> m_nodes;
};

} // namespace zvl::gltf
