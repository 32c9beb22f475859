/*
 * Turns sampled animation tracks into flat lists of 3x4 joint matrices by posing the shared node
 * tree frame by frame and reading the result back. Physics and animation-free models leave early
 * with one pose. Otherwise a first pass sizes all animations against the limits, and a second
 * writes local transforms, updates the world matrices and appends the joints' matrices. That order
 * matters, because the tree is the only link between tracks and joints.
 */
#include "zvl/renderer_common/internal/gltf/baking.hpp"

#include "zvl/renderer_common/internal/renderer_common_errors.hpp"
#include "zvl/renderer_common/internal/gltf/limits.hpp"

#include <algorithm>

namespace zvl::gltf {

namespace {

// Borrows the node, so the tree must outlive the list. World matrices are not kept, as they follow
// from these values at the next update.
struct rest_transform {
    hierarchical_node* node;
    glm::vec3 translation;
    glm::quat rotation;
    glm::vec3 scale;
};

// The list's size also serves as the node count when tree updates are charged.
std::vector<rest_transform> rest_pose(const std::shared_ptr<hierarchical_node>& root)
{
    std::vector<rest_transform> rest;
    walk_preorder(root, [&rest](const std::shared_ptr<hierarchical_node>& n) {
        rest.push_back({n.get(), n->translation, n->rotation, n->scale});
        return false;
    });
    return rest;
}

void restore(const std::vector<rest_transform>& rest)
{
    for (const rest_transform& r : rest) {
        r.node->translation = r.translation;
        r.node->rotation = r.rotation;
        r.node->scale = r.scale;
    }
}

// A shorter track holds its last value: with 10 samples, frame 25 reads sample 9. An empty list
// leaves the target at its rest value.
template <class T>
void apply(const std::vector<T>& samples, std::size_t frame, T& target)
{
    if (!samples.empty())
        target = samples[std::min(frame, samples.size() - 1)];
}

std::size_t frame_count(const animation& a)
{
    std::size_t frames = 0;
    for (const animation_track& t : a.tracks)
        frames = std::max({frames, t.translations.size(), t.scales.size(), t.rotations.size()});
    return frames;
}

// Reads world matrices as they stand, so they must be updated after the last local change.
void append_pose(const std::vector<joint>& joints, std::vector<joint_matrix>& out)
{
    for (const joint& j : joints)
        out.push_back(top_rows(j.node->world_matrix * j.inverse_bind_matrix));
}

baked_animation single_pose()
{
    baked_animation pose;
    pose.name = "static";
    pose.frame_duration = k_frame_duration_ns;
    pose.frame_count = 1;
    return pose;
}

} // namespace

joint_matrix top_rows(const glm::mat4& m)
{
    joint_matrix out{};
    // glm indexes the column first while the output is row by row: the x translation m[3][0] lands
    // in out[3], y in out[7].
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            out[static_cast<std::size_t>(row * 4 + column)] = m[column][row];
    return out;
}

std::list<baked_animation> bake_bone_animations(const std::vector<animation>& animations,
                                                const std::vector<joint>& joints,
                                                const std::shared_ptr<hierarchical_node>& root, bool use_physics)
{
    import_tally tally;
    return bake_bone_animations(animations, joints, root, use_physics, tally);
}

std::list<baked_animation> bake_bone_animations(const std::vector<animation>& animations,
                                                const std::vector<joint>& joints,
                                                const std::shared_ptr<hierarchical_node>& root, bool use_physics,
                                                import_tally& tally)
{
    std::list<baked_animation> baked;
    // Tested first, so physics wins even when animations exist; inverse bind matrices are not
    // applied here.
    if (use_physics) {
        baked_animation pose = single_pose();
        pose.joint_matrices.reserve(joints.size());
        for (const joint& j : joints) {
            const bool child_joint = parent_joint(joints, *j.node) >= 0;
            pose.joint_matrices.push_back(top_rows(child_joint ? local_matrix(*j.node) : j.node->world_matrix));
        }
        baked.push_back(std::move(pose));
        return baked;
    }
    if (animations.empty()) {
        baked_animation pose = single_pose();
        pose.joint_matrices.reserve(joints.size());
        append_pose(joints, pose.joint_matrices);
        baked.push_back(std::move(pose));
        return baked;
    }

    // Must be taken before the first frame overwrites the local transforms.
    const std::vector<rest_transform> rest = rest_pose(root);
    // Crafted key times, or many animations, could ask for more matrices or
    // more tree updates than any real model needs; both limits hold for the
    // model as a whole. Every frame updates each node of the tree.
    std::size_t matrices = 0;
    std::size_t updates = 0;
    for (const animation& a : animations) {
        const std::size_t frames = frame_count(a);
        // Counting at least one joint keeps frames bounded for a model without joints.
        matrices += frames * std::max<std::size_t>(joints.size(), 1);
        if (matrices > limits::baked_matrices)
            errors::raise(errors::animation_too_long);
        // Dividing what is left avoids a product that could wrap. With 600 updates left and 7
        // nodes, 85 frames pass and 86 do not.
        if (frames > (limits::baking_node_updates - updates) / rest.size())
            errors::raise(errors::baking_too_large);
        updates += frames * rest.size();
    }
    for (const animation& a : animations) {
        const std::size_t frames = frame_count(a);
        // Nodes not animated here stay at rest instead of keeping the
        // previous animation's last pose (an animation without frames poses
        // nothing).
        if (frames != 0)
            restore(rest);
        baked_animation out;
        out.name = a.name;
        out.frame_duration = k_frame_duration_ns;
        out.frame_count = static_cast<std::uint32_t>(frames);
        // Multiplying first, in 64 bits, keeps rounding from adding up: 31 frames give
        // 1,033,333,333 ns, not 31 * 33,333,333 = 1,033,333,323.
        out.duration = static_cast<std::uint64_t>(frames) * 1'000'000'000u / 30u;
        // Frames follow one another, so joint j of frame i sits at i * joints.size() + j.
        out.joint_matrices.reserve(frames * joints.size());
        const std::size_t tracks = std::min(a.tracks.size(), a.nodes.size());
        for (std::size_t i = 0; i < frames; ++i) {
            for (std::size_t j = 0; j < tracks; ++j) {
                hierarchical_node* node = a.nodes[j].get();
                if (node == nullptr)
                    continue; // the channel's node is not in the scene
                const animation_track& track = a.tracks[j];
                apply(track.translations, i, node->translation);
                apply(track.rotations, i, node->rotation);
                apply(track.scales, i, node->scale);
            }
            // Runs once all tracks are written, since a moved parent also shifts its descendants.
            update_world_matrices(*root);
            tally.node_updates += rest.size();
            append_pose(joints, out.joint_matrices);
        }
        // Added even with 0 frames, so results stay parallel to the input animations.
        baked.push_back(std::move(out));
    }
    return baked;
}

} // namespace zvl::gltf
