/*
 * Builds the list of skins that a mesh can be bound to: the file's own, followed by made-up
 * single-joint ones for meshes that move rigidly with their node. Joint indices are looked up in a
 * node_index over the hierarchy, so the tree under root must already exist. The tally is charged
 * for file skins but not for rigid ones.
 */
#include "zvl/renderer_common/internal/gltf/skins.hpp"

#include "zvl/renderer_common/internal/gltf/accessor.hpp"
#include "zvl/renderer_common/internal/gltf/limits.hpp"
#include "zvl/renderer_common/internal/renderer_common_errors.hpp"

namespace zvl::gltf {

std::vector<skin> read_skins(const tinygltf::Model& model, const std::shared_ptr<hierarchical_node>& root)
{
    // A fresh tally makes the joint limit apply to this call alone.
    import_tally tally;
    return read_skins(model, root, tally);
}

std::vector<skin> read_skins(const tinygltf::Model& model, const std::shared_ptr<hierarchical_node>& root,
                             import_tally& tally)
{
    const node_index nodes(root);
    std::vector<skin> skins;
    skins.reserve(model.skins.size());
    for (const auto& file_skin : model.skins) {
        // Only a joint's own matrix is ever used, so a skin reads no more
        // matrices than it has joints, however long the accessor it names
        // (many skins may name one long accessor).
        const std::size_t wanted = file_skin.joints.size();
        // Comparing with what is left of the limit avoids overflow in a sum; the tally must come
        // in at or below the limit.
        if (wanted > limits::skin_joints - tally.inverse_bind_matrices)
            errors::raise(errors::too_many_skin_joints);
        tally.inverse_bind_matrices += wanted;
        skin s;
        if (file_skin.inverseBindMatrices != -1)
            read_accessor_prefix(make_accessor_view(model, file_skin.inverseBindMatrices), wanted,
                                 s.inverse_bind_matrices);
        else
            s.inverse_bind_matrices.assign(wanted, glm::mat4(1.f));
        s.joints.reserve(file_skin.joints.size());
        for (int joint : file_skin.joints)
            s.joints.push_back(nodes.find(joint));
        skins.push_back(std::move(s));
    }
    // With one file skin and nodes 0 (no mesh), 1 (mesh) and 2 (mesh and skin), the result is the
    // file skin, then a rigid one whose node_index is 1.
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        const auto& node = model.nodes[i];
        if (node.mesh < 0 || node.skin >= 0)
            continue;
        skin s;
        s.inverse_bind_matrices.assign(1, glm::mat4(1.f));
        s.joints.push_back(nodes.find(static_cast<int>(i)));
        s.node_index = static_cast<std::int32_t>(i);
        skins.push_back(std::move(s));
    }
    return skins;
}

} // namespace zvl::gltf
