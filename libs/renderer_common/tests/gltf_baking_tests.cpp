/*
 * Checks the way from skins and animation tracks to baked joint matrices. Skins are first merged
 * into one joint list with parents ahead of children, and that list fixes the order of the
 * matrices in every baked frame. Baking then applies the track samples to the shared node tree and
 * stores one matrix per joint and frame. Tests that change a node's rest transform update the
 * world matrices before baking. A separate mode produces the rest pose for physics.
 */
#include <zvl/renderer_common/internal/gltf/baking.hpp>
#include <zvl/renderer_common/internal/gltf/joints.hpp>

#include <gtest/gtest.h>

namespace zvl::gltf {
namespace {

using node_ptr = std::shared_ptr<hierarchical_node>;

// Links the node in both directions: the parent link is needed to find a joint's parent, the child
// list to walk down the tree.
node_ptr add_child(const node_ptr& parent, std::int32_t index, const std::string& name = {})
{
    auto n = std::make_shared<hierarchical_node>();
    n->parent = parent;
    n->index = index;
    n->name = name;
    parent->children.push_back(n);
    return n;
}

// Without matrices, each joint gets an identity. A list that is given is kept as it is, even if
// its length does not match.
skin skin_of(std::vector<node_ptr> joints, std::vector<glm::mat4> matrices = {})
{
    skin s;
    // The count is read here, before the joints are moved away below.
    if (matrices.empty())
        matrices.assign(joints.size(), glm::mat4(1.f));
    s.inverse_bind_matrices = std::move(matrices);
    s.joints = std::move(joints);
    return s;
}

std::vector<std::int32_t> indices_of(const std::vector<joint>& joints)
{
    std::vector<std::int32_t> out;
    for (const joint& j : joints)
        out.push_back(j.node->index);
    return out;
}

TEST(GltfJoints, SharedJointsAppearOnceWithTheirFirstMatrix)
{
    auto root = std::make_shared<hierarchical_node>();
    std::vector<node_ptr> n;
    for (int i = 0; i < 5; ++i)
        n.push_back(add_child(root, i));
    const glm::mat4 first = glm::mat4(2.f);
    const glm::mat4 second = glm::mat4(3.f);
    // Nodes 2 and 3 are in both skins. They keep their place and matrix from the first, and only
    // node 4 is added from the second.
    const auto joints = collect_joints(
        {skin_of({n[1], n[2], n[3]}, {first, first, first}), skin_of({n[2], n[3], n[4]}, {second, second, second})});
    EXPECT_EQ(indices_of(joints), (std::vector<std::int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(joints[1].inverse_bind_matrix, first);
    EXPECT_EQ(joints[2].inverse_bind_matrix, first);
    EXPECT_EQ(joints[3].inverse_bind_matrix, second);
}

TEST(GltfJoints, ParentsComeFirstAndNameThemselvesAtTheRoot)
{
    auto root = std::make_shared<hierarchical_node>();
    auto a = add_child(root, 0, "root");
    auto b = add_child(a, 1, "child");
    auto c = add_child(b, 2, "grandchild");
    // The skin lists the deepest joint first, so the expected order must come from the hierarchy.
    const auto joints = collect_joints({skin_of({c, b, a})});
    EXPECT_EQ(indices_of(joints), (std::vector<std::int32_t>{0, 1, 2}));
    const physics_bones bones = make_physics_bones(joints);
    // Entries are positions in the joint list. The first joint's own parent is not a joint, so it
    // names itself with 0, and the grandchild names position 1.
    EXPECT_EQ(bones.parents, (std::vector<std::uint8_t>{0, 0, 1}));
    EXPECT_EQ(bones.names, (std::vector<std::string>{"root", "child", "grandchild"}));
    EXPECT_EQ(bones.matrices.size(), 3u);

    EXPECT_EQ(make_physics_bones(collect_joints({skin_of({a})})).parents, (std::vector<std::uint8_t>{0}));
    const physics_bones none = make_physics_bones(collect_joints({}));
    EXPECT_TRUE(none.parents.empty() && none.matrices.empty() && none.names.empty());
}

TEST(GltfJoints, BrokenSkinsAreRefusedNamingTheSkin)
{
    auto root = std::make_shared<hierarchical_node>();
    auto a = add_child(root, 0);
    skin empty_entry = skin_of({a, nullptr});
    skin short_matrices = skin_of({a}, {glm::mat4(1.f)});
    // Added after the skin was made, so two joints stand against one matrix.
    short_matrices.joints.push_back(add_child(root, 1));
    // Skins are counted from 0. The valid skin in front of the broken one shows that the message
    // names the right one.
    const std::pair<std::vector<skin>, const char*> cases[] = {
        {{skin_of({a}), empty_entry}, "skin 1 has a joint outside the scene"},
        {{short_matrices}, "skin 0 has fewer inverse-bind matrices than joints"},
    };
    for (const auto& [skins, text] : cases) {
        try {
            collect_joints(skins);
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
        }
    }
}

// A root with two top-level joints; the second moves in the animations.
struct rigged {
    // These members initialise in declaration order and each uses earlier ones, so the order must
    // stay. Node a becomes joint 0 and node b joint 1.
    node_ptr root = std::make_shared<hierarchical_node>();
    node_ptr a = add_child(root, 0);
    node_ptr b = add_child(root, 1);
    std::vector<joint> joints = collect_joints({skin_of({a, b})});

    // Sample i has x = step * (i + 1). Even the first sample differs from a rest position of 0,
    // and the last equals step * samples.
    static animation_track translations(std::size_t samples, float step)
    {
        animation_track t;
        for (std::size_t i = 0; i < samples; ++i)
            t.translations.push_back(glm::vec3(step * float(i + 1), 0.f, 0.f));
        return t;
    }

    // Nodes and tracks are parallel lists: entry i of one belongs to entry i of the other.
    animation make(const std::string& name, std::vector<std::pair<node_ptr, animation_track>> tracks)
    {
        animation out;
        out.name = name;
        for (auto& [node, track] : tracks) {
            out.nodes.push_back(node);
            out.tracks.push_back(std::move(track));
        }
        return out;
    }

    // Matrices are stored frame by frame, with the joints in list order inside a frame. Element 3
    // ends the first row and holds the x translation.
    float x_of(const baked_animation& baked, std::size_t frame, std::size_t joint) const
    {
        return baked.joint_matrices.at(frame * joints.size() + joint)[3];
    }
};

TEST(GltfBaking, FramesAndDurationsFollowTheSamples)
{
    rigged r;
    const auto baked = bake_bone_animations(
        {r.make("walk", {{r.b, rigged::translations(10, 1.f)}}), r.make("run", {{r.b, rigged::translations(31, 1.f)}})},
        r.joints, r.root, false);
    ASSERT_EQ(baked.size(), 2u);
    const auto& walk = baked.front();
    const auto& run = baked.back();
    EXPECT_EQ(walk.name, "walk");
    EXPECT_EQ(walk.frame_count, 10u);
    // 10 frames at 30 per second, in nanoseconds and rounded down. Multiplying the rounded frame
    // duration by 10 would give 333,333,330 instead.
    EXPECT_EQ(walk.duration, 333'333'333u);
    EXPECT_EQ(walk.frame_duration, 33'333'333u);
    // 10 frames of 2 joints.
    EXPECT_EQ(walk.joint_matrices.size(), 20u);
    EXPECT_EQ(run.name, "run");
    EXPECT_EQ(run.frame_count, 31u);
    EXPECT_EQ(run.duration, 1'033'333'333u);
    EXPECT_EQ(run.joint_matrices.size(), 62u);
    EXPECT_EQ(r.x_of(run, 30, 1), 31.f);
}

TEST(GltfBaking, ShortTracksHoldTheirLastSampleAndLongerLaterTracksAreNotCut)
{
    rigged r;
    const auto baked = bake_bone_animations(
        {r.make("mixed", {{r.a, rigged::translations(5, 1.f)}, {r.b, rigged::translations(10, 2.f)}})}, r.joints,
        r.root, false);
    const auto& mixed = baked.front();
    // The longest track sets the frame count, although the shorter one comes first.
    ASSERT_EQ(mixed.frame_count, 10u);
    for (std::size_t frame = 5; frame < 10; ++frame)
        EXPECT_EQ(r.x_of(mixed, frame, 0), 5.f) << frame;
    // The last of 10 samples with step 2 is 20.
    EXPECT_EQ(r.x_of(mixed, 9, 1), 20.f);
}

TEST(GltfBaking, EveryAnimationStartsFromTheRestPose)
{
    rigged r;
    r.a->translation = glm::vec3(7.f, 0.f, 0.f);
    // Setting the translation does not by itself refresh the world matrices, so this must come
    // before baking.
    update_world_matrices(*r.root);
    const auto baked = bake_bone_animations({r.make("first", {{r.a, rigged::translations(3, 1.f)}}),
                                             r.make("second", {{r.b, rigged::translations(2, 1.f)}})},
                                            r.joints, r.root, false);
    // A sample replaces the rest translation: x is 3, not 7 + 3.
    EXPECT_EQ(r.x_of(baked.front(), 2, 0), 3.f);
    EXPECT_EQ(r.x_of(baked.back(), 0, 0), 7.f); // a is at rest in the second animation
    EXPECT_EQ(r.x_of(baked.back(), 1, 1), 2.f);
}

TEST(GltfBaking, AnimationsWithoutTracksOrNodesBakeSafely)
{
    rigged r;
    animation no_tracks;
    no_tracks.name = "empty";
    // The track has no node to move, yet its 4 samples still set the frame count while the joints
    // stay at rest.
    animation lost_node = r.make("lost", {{nullptr, rigged::translations(4, 1.f)}});
    const auto baked = bake_bone_animations({no_tracks, lost_node}, r.joints, r.root, false);
    EXPECT_EQ(baked.front().frame_count, 0u);
    EXPECT_EQ(baked.front().duration, 0u);
    EXPECT_TRUE(baked.front().joint_matrices.empty());
    EXPECT_EQ(baked.back().frame_count, 4u);
    EXPECT_EQ(r.x_of(baked.back(), 3, 1), 0.f);
}

TEST(GltfBaking, StaticPoseIsWorldTimesInverseBind)
{
    rigged r;
    r.a->translation = glm::vec3(1.f, 2.f, 3.f);
    update_world_matrices(*r.root);
    // With no animations the result is a single frame of the current pose, named "static" and with
    // duration 0.
    const auto baked = bake_bone_animations({}, r.joints, r.root, false);
    ASSERT_EQ(baked.size(), 1u);
    EXPECT_EQ(baked.front().name, "static");
    EXPECT_EQ(baked.front().frame_count, 1u);
    EXPECT_EQ(baked.front().duration, 0u);
    // A joint matrix is the upper three rows, stored row by row, so the translation sits in
    // elements 3, 7 and 11.
    EXPECT_EQ(baked.front().joint_matrices.at(0), (joint_matrix{1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3}));

    // The inverse-bind matrix is applied after the world matrix.
    r.joints[0].inverse_bind_matrix[3] = glm::vec4(-1.f, -2.f, -3.f, 1.f);
    // The translations (1, 2, 3) and (-1, -2, -3) cancel out, which leaves the identity.
    EXPECT_EQ(bake_bone_animations({}, r.joints, r.root, false).front().joint_matrices.at(0),
              (joint_matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}));
}

TEST(GltfBaking, PhysicsRestPoseUsesWorldForRootsAndLocalForChildren)
{
    auto root = std::make_shared<hierarchical_node>();
    root->scale = glm::vec3(2.f);
    auto r = add_child(root, 0);
    r->translation = glm::vec3(1.f, 0.f, 0.f);
    auto c = add_child(r, 1);
    c->translation = glm::vec3(0.f, 5.f, 0.f);
    update_world_matrices(*root);
    // If the inverse-bind matrices were used, the factor 9 would show in the results.
    const auto joints = collect_joints({skin_of({r, c}, {glm::mat4(9.f), glm::mat4(9.f)})});
    animation ignored;
    ignored.name = "ignored";
    // With the last argument true, the animation passed in is left out and one static pose comes
    // back.
    const auto baked = bake_bone_animations({ignored}, joints, root, true);
    ASSERT_EQ(baked.size(), 1u);
    EXPECT_EQ(baked.front().name, "static");
    // The top joint uses its world matrix: the parent's scale of 2 also doubles its x translation
    // from 1 to 2.
    EXPECT_EQ(baked.front().joint_matrices.at(0), (joint_matrix{2, 0, 0, 2, 0, 2, 0, 0, 0, 0, 2, 0}));
    // The child keeps its local matrix. Its world matrix would have scale 2 and translation (2,
    // 10, 0).
    EXPECT_EQ(baked.front().joint_matrices.at(1), (joint_matrix{1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1, 0}));
}

} // namespace
} // namespace zvl::gltf
