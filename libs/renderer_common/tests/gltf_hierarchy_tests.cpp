/*
 * Checks how glTF nodes become a tree with world matrices, and how skins find their joints in that
 * tree. The tests put nodes into a model_builder, call build_hierarchy and look at the root it
 * returns, which stands above the scene's own nodes. Children are usually added before their
 * parents because a parent is given its child indices on creation. Malformed graphs must raise an
 * exception whose type tells a bad index from a bad shape.
 */
#include "gltf_builder.hpp"

#include <zvl/renderer_common/internal/gltf/hierarchy.hpp>
#include <zvl/renderer_common/internal/gltf/skins.hpp>

#include <gtest/gtest.h>

namespace zvl::gltf {
namespace {

// The fourth component is 1 so that the matrix's translation applies to the point.
glm::vec3 apply(const glm::mat4& m, glm::vec3 p) { return glm::vec3(m * glm::vec4(p, 1.f)); }

// Compares each component by itself and without stopping the test. The default tolerance suits
// values near 1; callers working at scale 1000 pass a wider one.
void expect_near(glm::vec3 a, glm::vec3 b, float eps = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(GltfHierarchy, ChildWorldMatrixComposesParent)
{
    test::model_builder b;
    const int child = b.add_node();
    b.model.nodes[static_cast<std::size_t>(child)].scale = {2, 2, 2};
    b.model.nodes[static_cast<std::size_t>(child)].translation = {0, 1, 0};
    const int parent = b.add_node(-1, -1, {child});
    b.model.nodes[static_cast<std::size_t>(parent)].translation = {1, 2, 3};
    b.add_scene({parent});

    const auto root = build_hierarchy(b.model);
    ASSERT_EQ(root->children.size(), 1u);
    const auto& c = root->children[0]->children.at(0);
    EXPECT_EQ(c->index, child);
    EXPECT_EQ(c->parent.lock(), root->children[0]);
    // The child's origin moves by its own (0, 1, 0) and then by the parent's (1, 2, 3), giving (1,
    // 3, 3).
    expect_near(apply(c->world_matrix, {0, 0, 0}), {1, 3, 3});
    // Scale comes before translation: (1, 0, 0) doubles to (2, 0, 0), moves to (2, 1, 0) in the
    // parent's space and to (3, 3, 3) in the world.
    expect_near(apply(c->world_matrix, {1, 0, 0}), {3, 3, 3});

    // The loader's quarter turn about x and scale 1000 on the root.
    root->scale = glm::vec3(1000.f);
    // glm's constructor takes w first, so this is 90 degrees about x. It turns the child's (0, 1,
    // 0) into (0, 0, 1), which the scale stretches to (0, 0, 1000).
    root->rotation = glm::quat(0.70710677f, 0.70710677f, 0.f, 0.f);
    root->children[0]->translation = {0, 1, 0};
    // Editing a node's transform leaves its world matrix as it was until this call.
    update_world_matrices(*root);
    expect_near(apply(root->children[0]->world_matrix, {0, 0, 0}), {0, 0, 1000}, 0.1f);
}

TEST(GltfHierarchy, SceneOrderAndDuplicatesMakeSeparateNodes)
{
    test::model_builder b;
    const int n0 = b.add_node();
    // Node 1 is in the model, but neither the scene nor another node lists it. That is why looking
    // it up at the end finds nothing.
    b.add_node();
    const int n2 = b.add_node(-1, -1, {n0});
    b.add_scene({n2, n0});
    const auto root = build_hierarchy(b.model);
    EXPECT_EQ(root->index, -1);
    ASSERT_EQ(root->children.size(), 2u);
    EXPECT_EQ(root->children[0]->index, 2);
    EXPECT_EQ(root->children[1]->index, 0);
    // Node 0 is listed by the scene and as node 2's child: two objects.
    EXPECT_NE(root->children[0]->children.at(0), root->children[1]);
    // find_node returns the first in pre-order; -1 is the root.
    EXPECT_EQ(find_node(root, 0), root->children[0]->children[0]);
    EXPECT_EQ(find_node(root, -1), root);
    EXPECT_EQ(find_node(root, 1), nullptr);
}

TEST(GltfHierarchy, MatrixAndPropertiesCombine)
{
    test::model_builder b;
    // Column-major: scale 2 on every axis, translation (5, 6, 7).
    const std::vector<double> matrix{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1};
    // Where a node has both, the translation property replaces the one from the matrix, (1, 1, 1)
    // instead of (5, 6, 7), while the matrix still supplies the scale of 2.
    const int with_both = b.add_node();
    b.model.nodes[0].matrix = matrix;
    b.model.nodes[0].translation = {1, 1, 1};
    // A matrix without its sixteen numbers is ignored as a whole, so this node keeps the identity.
    const int twelve = b.add_node();
    b.model.nodes[1].matrix = std::vector<double>(matrix.begin(), matrix.begin() + 12);
    // The quaternion has length √2 and is used as it stands. With x = w = 1 the second column is
    // (0, 1 - 2, 2) = (0, -1, 2); a normalised one would give (0, 0, 1).
    const int unnormalised = b.add_node();
    b.model.nodes[2].rotation = {1, 0, 0, 1};
    b.add_scene({with_both, twelve, unnormalised});

    const auto root = build_hierarchy(b.model);
    expect_near(root->children[0]->scale, {2, 2, 2});
    expect_near(root->children[0]->translation, {1, 1, 1});
    EXPECT_EQ(root->children[1]->world_matrix, glm::mat4(1.f));
    const glm::mat4 m = local_matrix(*root->children[2]);
    EXPECT_EQ(glm::vec3(m[0]), glm::vec3(1, 0, 0));
    EXPECT_EQ(glm::vec3(m[1]), glm::vec3(0, -1, 2));
    EXPECT_EQ(glm::vec3(m[2]), glm::vec3(0, -2, -1));
}

// Malformed node graphs: each is refused before anything recurses.
TEST(GltfHierarchy, RefusesMalformedGraphs)
{
    // Row i of children lists the children of node i. The flag selects the expected exception:
    // out_of_range for an index that names no node, runtime_error for a graph of the wrong shape.
    // Neither type derives from the other, so a mix-up fails.
    struct graph_case {
        const char* name;
        std::vector<std::vector<int>> children;
        std::vector<int> scene;
        bool out_of_range;
    };
    std::vector<int> chain_scene{0};
    // Node i has node i + 1 as its only child, and node 299 is a leaf. There is no cycle and no
    // shared child, so depth alone can cause the refusal.
    std::vector<std::vector<int>> chain(300);
    for (int i = 0; i + 1 < 300; ++i)
        chain[static_cast<std::size_t>(i)] = {i + 1};
    const std::vector<graph_case> cases{
        {"cycle", {{1}, {0}}, {0}, false},
        {"self", {{0}}, {0}, false},
        {"two parents", {{2}, {2}, {}}, {0, 1}, false},
        {"child listed twice", {{1, 1}, {}}, {0}, false},
        {"child index past the list", {{5}}, {0}, true},
        {"negative child index", {{-1}}, {0}, true},
        {"scene node past the list", {{}}, {3}, true},
        {"too deep", chain, chain_scene, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::model_builder b;
        for (const auto& kids : c.children)
            b.add_node(-1, -1, kids);
        b.add_scene(c.scene);
        if (c.out_of_range)
            EXPECT_THROW(build_hierarchy(b.model), std::out_of_range);
        else
            EXPECT_THROW(build_hierarchy(b.model), std::runtime_error);
    }
    // A model without a scene is refused in the same way as a bad index.
    test::model_builder none;
    EXPECT_THROW(build_hierarchy(none.model), std::out_of_range);
    test::model_builder short_translation;
    short_translation.add_node();
    // A translation of the wrong length throws, unlike a matrix of the wrong length, which is
    // ignored.
    short_translation.model.nodes[0].translation = {1, 2};
    short_translation.add_scene({0});
    EXPECT_THROW(build_hierarchy(short_translation.model), std::out_of_range);
}

TEST(GltfSkins, FileSkinsThenRigidSkinsPerUnskinnedMeshNode)
{
    test::model_builder b;
    tinygltf::Primitive p;
    p.attributes["POSITION"] = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, TINYGLTF_TYPE_VEC3);
    const int mesh = b.add_mesh(p);
    b.add_node(mesh);    // 0: rigid
    b.add_node(mesh, 0); // 1: skinned
    b.add_node();        // 2
    b.add_node();        // 3: joint
    b.add_node(mesh);    // 4: rigid
    b.add_node();        // 5: joint
    b.add_scene({0, 1, 2, 3, 4, 5});
    // Steps of 5 walk the diagonal of a 4x4 matrix, so the first matrix gets 1 and the second 2 in
    // all four places, the latter equal to glm::mat4(2.f).
    std::vector<float> matrices(32, 0.f);
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 4; ++i)
            matrices[static_cast<std::size_t>(k * 16 + i * 5)] = float(k + 1);
    tinygltf::Skin with_matrices;
    with_matrices.joints = {3, 5};
    with_matrices.inverseBindMatrices = b.floats(matrices, TINYGLTF_TYPE_MAT4);
    tinygltf::Skin identity;
    // There are only six nodes, so 9 names none. With no inverse bind matrices given, each of the
    // three joints gets the identity.
    identity.joints = {3, 9, 5};
    b.model.skins = {with_matrices, identity};

    const auto root = build_hierarchy(b.model);
    const auto skins = read_skins(b.model, root);
    // Two skins come from the file, followed by one for each mesh node without a skin, here nodes
    // 0 and 4 in that order. Node 1 brings its own skin and adds none.
    ASSERT_EQ(skins.size(), 4u);
    EXPECT_EQ(skins[0].node_index, -1);
    EXPECT_EQ(skins[0].inverse_bind_matrices, (std::vector<glm::mat4>{glm::mat4(1.f), glm::mat4(2.f)}));
    EXPECT_EQ(skins[0].joints[0]->index, 3);
    EXPECT_EQ(skins[0].joints[1]->index, 5);
    EXPECT_EQ(skins[1].inverse_bind_matrices, std::vector<glm::mat4>(3, glm::mat4(1.f)));
    EXPECT_EQ(skins[1].joints[1], nullptr); // no node 9: the position stays
    EXPECT_EQ(skins[1].joints[2]->index, 5);
    EXPECT_EQ(skins[2].node_index, 0);
    EXPECT_EQ(skins[3].node_index, 4);
    // A rigid skin has the mesh node itself as its joint, so the mesh simply follows that node.
    EXPECT_EQ(skins[3].joints.at(0)->index, 4);
}

} // namespace
} // namespace zvl::gltf
