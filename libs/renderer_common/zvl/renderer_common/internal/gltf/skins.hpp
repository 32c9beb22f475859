#pragma once

#include "zvl/renderer_common/internal/gltf/hierarchy.hpp"
#include "zvl/renderer_common/internal/gltf/tally.hpp"

#include <glm/mat4x4.hpp>
#include <tiny_gltf.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace zvl::gltf {

struct skin {
    std::vector<glm::mat4> inverse_bind_matrices; // one per joint, column-major
    // The joint nodes in the skin's order; empty where the hierarchy has no
    // node of that index.
    std::vector<std::shared_ptr<hierarchical_node>> joints;
    // -1 for a skin of the file; the mesh node's index for a rigid skin.
    std::int32_t node_index = -1;
};

// The file's skins in file order, then one rigid single-joint skin per mesh
// node without a skin, in node order. A file skin holds the matrices of its
// joints only (fewer when its accessor is shorter). Throws the accessor
// failures, and refuses a model whose skins together name more joints than
// the import allows; `tally` counts the matrices held by the file skins.
std::vector<skin> read_skins(const tinygltf::Model& model, const std::shared_ptr<hierarchical_node>& root);
std::vector<skin> read_skins(const tinygltf::Model& model, const std::shared_ptr<hierarchical_node>& root,
                             import_tally& tally);

} // namespace zvl::gltf
