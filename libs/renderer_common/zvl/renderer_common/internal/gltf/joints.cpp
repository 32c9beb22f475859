/*
 * Merges the joints of all skins into one list and derives the physics bones from it.
 * collect_joints removes duplicates by node index and then orders parents before children, using
 * parent_joint to search the list. make_physics_bones repeats that search to turn parent nodes
 * into positions, so its numbers hold only for the list in the order it was given.
 */
#include "zvl/renderer_common/internal/gltf/joints.hpp"

#include "zvl/renderer_common/internal/renderer_common_errors.hpp"

#include <zvl/utils/errors.hpp>

#include <stdexcept>
#include <unordered_set>

namespace zvl::gltf {

namespace {} // namespace

std::ptrdiff_t parent_joint(const std::vector<joint>& joints, const hierarchical_node& node)
{
    const std::shared_ptr<hierarchical_node> parent = node.parent.lock();
    if (!parent)
        return -1;
    for (std::size_t j = 0; j < joints.size(); ++j)
        if (joints[j].node == parent)
            return static_cast<std::ptrdiff_t>(j);
    return -1;
}

std::vector<joint> collect_joints(const std::vector<skin>& skins)
{
    std::vector<joint> joints;
    std::unordered_set<std::int32_t> seen;
    for (std::size_t s = 0; s < skins.size(); ++s) {
        const skin& sk = skins[s];
        // Surplus matrices are tolerated; too few would make the indexing below read past the end.
        if (sk.inverse_bind_matrices.size() < sk.joints.size())
            raise<std::runtime_error>(errors::source, errors::short_matrices_line, format(errors::short_matrices, s));
        for (std::size_t i = 0; i < sk.joints.size(); ++i) {
            if (!sk.joints[i])
                raise<std::runtime_error>(errors::source, errors::empty_joint_line, format(errors::empty_joint, s));
            if (seen.insert(sk.joints[i]->index).second)
                joints.push_back({sk.inverse_bind_matrices[i], sk.joints[i]});
        }
    }
    // A parent found after its child is swapped in front of it and the
    // position examined again; the tree has no cycles, so this ends.
    for (std::size_t i = 0; i < joints.size();) {
        // With shoulder > arm > hand listed as hand, arm, shoulder, position 0 swaps to arm, then
        // to shoulder, leaving shoulder, hand, arm. Position 1 then swaps hand with arm, and the
        // order is right. Each swap moves the matrix together with its node.
        const std::ptrdiff_t p = parent_joint(joints, *joints[i].node);
        if (p > static_cast<std::ptrdiff_t>(i))
            std::swap(joints[i], joints[static_cast<std::size_t>(p)]);
        else
            ++i;
    }
    return joints;
}

physics_bones make_physics_bones(const std::vector<joint>& joints)
{
    physics_bones bones;
    bones.parents.reserve(joints.size());
    bones.matrices.reserve(joints.size());
    bones.names.reserve(joints.size());
    for (std::size_t i = 0; i < joints.size(); ++i) {
        const std::ptrdiff_t p = parent_joint(joints, *joints[i].node);
        // A joint names itself also when its parent node exists but is not a joint. Parent numbers
        // fit a byte only while the list has at most 256 joints, which model_import::decode checks
        // beforehand.
        bones.parents.push_back(static_cast<std::uint8_t>(p < 0 ? i : static_cast<std::size_t>(p)));
        bones.matrices.push_back(joints[i].inverse_bind_matrix);
        bones.names.push_back(joints[i].node->name);
    }
    return bones;
}

} // namespace zvl::gltf
