/*
 * Checks how glTF primitives become vertex and index arrays, from plain and quantised attributes
 * through morph targets to Draco-compressed data. The local decode helper builds the hierarchy,
 * reads the skins and calls load_meshes, so a test only has to prepare a model. primitive_model
 * supplies a valid triangle which a test changes before calling finish. Malformed input must raise
 * an exception, and several tests compare its full text, so rewording a loader message means
 * changing the strings here too.
 */
#include "gltf_builder.hpp"

#include <zvl/renderer_common/internal/gltf/meshes.hpp>
#include <zvl/renderer_common/internal/gltf/parse.hpp>
#include <zvl/test_support/error_text.hpp>

#include <draco/core/draco_types.h>
#include <gtest/gtest.h>

#include <cstring>

namespace zvl::gltf {
namespace {

void ignore(std::string) {}

// Runs the steps load_meshes depends on. Messages go to on_error and are dropped by default, but
// exceptions still reach the caller.
std::vector<mesh_data> decode(const tinygltf::Model& model, const std::function<void(std::string)>& on_error = ignore)
{
    return load_meshes(model, read_skins(model, build_hierarchy(model)), on_error);
}

// One node with a mesh of one primitive.
struct primitive_model {
    test::model_builder b;
    tinygltf::Primitive p;

    // Starts from a valid triangle in the xy plane, so a test only spells out what differs from
    // it.
    primitive_model() { p.attributes["POSITION"] = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, TINYGLTF_TYPE_VEC3); }

    // Copies p into the model, so changes to p must come before this call. It adds a mesh, a node
    // and a scene each time and is meant to be called once. The returned reference points into
    // this object and lasts no longer than it does.
    tinygltf::Model& finish()
    {
        b.add_node(b.add_mesh(p));
        b.add_scene({0});
        return b.model;
    }
};

TEST(GltfMeshes, PositionsOnlyGetDefaults)
{
    primitive_model m;
    const auto meshes = decode(m.finish());
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0].skin, 0); // the rigid skin of node 0
    const auto& g = meshes[0].sub_geometries.at(0);
    // Without an index accessor the vertices are numbered in order.
    EXPECT_EQ(g.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(g.tex_coords, std::vector<glm::vec2>(3, glm::vec2(0.f)));
    // Full weight on joint 0 makes the mesh follow the first joint of its skin, which for a rigid
    // skin is the node itself.
    EXPECT_EQ(g.weights, std::vector<glm::vec4>(3, glm::vec4(1, 0, 0, 0)));
    EXPECT_EQ(g.joints, std::vector<joint_set>(3, joint_set(0)));
    // The corners run counterclockwise seen from +z, so the computed normal is (0, 0, 1).
    EXPECT_EQ(g.normals, std::vector<glm::vec3>(3, glm::vec3(0, 0, 1)));
    EXPECT_EQ(g.tangents.size(), 3u);
    EXPECT_EQ(g.material, -1);
}

TEST(GltfMeshes, QuantisedAttributesAreNormalisedOnlyWhenFlagged)
{
    primitive_model m;
    m.p.attributes["TEXCOORD_0"] =
        m.b.add_accessor<std::uint8_t>({255, 128, 0, 0, 0, 255}, TINYGLTF_TYPE_VEC2, 5121, true);
    m.p.attributes["WEIGHTS_0"] =
        m.b.add_accessor<std::uint8_t>({128, 127, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255}, TINYGLTF_TYPE_VEC4, 5121, true);
    // The -1 is there to pin the conversion of signed joint indices: it wraps to 65535 in the
    // unsigned joint set and is not refused.
    m.p.attributes["JOINTS_0"] =
        m.b.add_accessor<std::int8_t>({-1, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0}, TINYGLTF_TYPE_VEC4, 5120);
    const auto g = decode(m.finish())[0].sub_geometries[0];
    // The vertex split keeps the order here: every vertex has one frame.
    EXPECT_FLOAT_EQ(g.tex_coords[0].x, 1.f);
    EXPECT_FLOAT_EQ(g.tex_coords[0].y, 128.f / 255.f);
    EXPECT_FLOAT_EQ(g.weights[0].x, 128.f / 255.f);
    EXPECT_FLOAT_EQ(g.weights[1].x, 1.f);
    EXPECT_EQ(g.joints[0], joint_set(65535, 1, 2, 3));

    primitive_model raw;
    raw.p.attributes["TEXCOORD_0"] =
        raw.b.add_accessor<std::uint8_t>({255, 128, 0, 0, 0, 255}, TINYGLTF_TYPE_VEC2, 5121);
    raw.p.attributes["JOINTS_0"] = raw.b.floats({3.7f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, TINYGLTF_TYPE_VEC4);
    const auto r = decode(raw.finish())[0].sub_geometries[0];
    // The same bytes without the normalised flag are taken at face value, 255 and 128 instead of 1
    // and 128 / 255.
    EXPECT_EQ(r.tex_coords[0], glm::vec2(255, 128));
    // A joint index stored as a float loses its fraction, 3.7 becoming 3.
    EXPECT_EQ(r.joints[0], joint_set(3, 0, 0, 0));
}

TEST(GltfMeshes, QuadWithoutNormalsFacesUp)
{
    primitive_model m;
    m.p.attributes["POSITION"] = m.b.floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, TINYGLTF_TYPE_VEC3);
    m.p.indices = m.b.add_accessor<std::uint16_t>({0, 1, 2, 0, 2, 3}, TINYGLTF_TYPE_SCALAR, 5123);
    m.p.mode = 0; // points: still read as triangles
    // The colours are there to show that an additional attribute does not disturb the result.
    m.p.attributes["COLOR_0"] = m.b.floats(std::vector<float>(12, 0.5f), TINYGLTF_TYPE_VEC3);
    const auto g = decode(m.finish())[0].sub_geometries[0];
    EXPECT_EQ(g.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    // Both triangles face +z, so the two corners they share need no separate copies and four
    // vertices remain.
    EXPECT_EQ(g.normals, std::vector<glm::vec3>(4, glm::vec3(0, 0, 1)));
}

TEST(GltfMeshes, SkinsResolvePerNode)
{
    test::model_builder b;
    tinygltf::Primitive p;
    p.attributes["POSITION"] = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, TINYGLTF_TYPE_VEC3);
    const int mesh = b.add_mesh(p);
    // Node 0 uses the file's skin 1. Node 2 has no skin, so it gets a rigid one, which is placed
    // after the file's two and therefore has index 2.
    b.add_node(mesh, 1);
    b.add_node();
    b.add_node(mesh); // not in the scene, still decoded
    b.add_scene({0, 1});
    b.model.skins.resize(2);
    b.model.skins[0].joints = {1};
    b.model.skins[1].joints = {1};
    const auto meshes = decode(b.model);
    ASSERT_EQ(meshes.size(), 2u);
    EXPECT_EQ(meshes[0].skin, 1);
    EXPECT_EQ(meshes[1].skin, 2);
    // One mesh used by two nodes is decoded once for each of them, with equal positions.
    EXPECT_EQ(meshes[0].sub_geometries[0].positions, meshes[1].sub_geometries[0].positions);
}

TEST(GltfMeshes, FailuresOfMalformedPrimitives)
{
    // spoil changes the model before finish assembles it. A null what accepts any std::exception,
    // for rows whose wording is not pinned.
    struct failure_case {
        const char* name;
        void (*spoil)(primitive_model&);
        const char* what;
    };
    // The first row's text comes from the standard library's map::at and not from the loader, and
    // the wording is that of libc++.
    const failure_case cases[] = {
        {"no POSITION", [](primitive_model& m) { m.p.attributes.erase("POSITION"); }, "map::at:  key not found"},
        {"POSITION -1", [](primitive_model& m) { m.p.attributes["POSITION"] = -1; },
         "At libs/renderer_common/zvl/renderer_common/internal/gltf:891. cannot find mesh positions."},
        {"morph target without NORMAL",
         [](primitive_model& m) {
             m.p.targets.push_back({{"POSITION", m.p.attributes["POSITION"]}});
         },
         "At libs/renderer_common/zvl/renderer_common/internal/gltf:895. gltf loading error: mesh 0 primitive 0 "
         "morph target 0 has no NORMAL attribute."},
        {"index past the vertices",
         [](primitive_model& m) {
             // The triangle has vertices 0 to 2, so 3 is the first index past the end.
             m.p.indices = m.b.add_accessor<std::uint32_t>({0, 1, 3}, TINYGLTF_TYPE_SCALAR, 5125);
         },
         "At libs/renderer_common/zvl/renderer_common/internal/gltf:893. mesh index out of range."},
        {"short texture coordinates",
         [](primitive_model& m) {
             m.p.attributes["TEXCOORD_0"] = m.b.floats({0, 0}, TINYGLTF_TYPE_VEC2);
         },
         "At libs/renderer_common/zvl/renderer_common/internal/gltf:892. mesh attribute count differs from the "
         "position count."},
        {"unreadable weights",
         [](primitive_model& m) {
             // The twelve bytes would suffice for three vertices, but 5127 is not a glTF component
             // type. Nothing can be read, and the failure shows up as a count mismatch.
             m.p.attributes["WEIGHTS_0"] =
                 m.b.add_accessor<std::uint8_t>(std::vector<std::uint8_t>(12, 1), TINYGLTF_TYPE_VEC4, 5127);
         },
         "At libs/renderer_common/zvl/renderer_common/internal/gltf:892. mesh attribute count differs from the "
         "position count."},
        {"JOINTS_0 -1", [](primitive_model& m) { m.p.attributes["JOINTS_0"] = -1; }, nullptr},
        {"mesh past the list",
         [](primitive_model& m) {
             // This node is added before finish adds its own, so it becomes node 0, the one the
             // scene lists. There is only one mesh, so 7 names none.
             m.b.model.nodes.push_back({});
             m.b.model.nodes.back().mesh = 7;
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        primitive_model m;
        c.spoil(m);
        std::string reported;
        try {
            decode(m.finish(), [&](std::string text) { reported = text; });
            // Records the failure without leaving the loop, so the remaining rows still run.
            ADD_FAILURE() << "no failure";
        } catch (const std::exception& e) {
            if (c.what != nullptr) {
                EXPECT_EQ(std::string(e.what()), c.what);
            }
        }
        // This row expects the failure twice, as a message to the callback and as an exception
        // with a location in front. The comparison relies on the row's name, so the two must
        // change together.
        if (std::string(c.name) == "POSITION -1") {
            EXPECT_EQ(reported, "cannot find mesh positions.");
        }
    }
}

TEST(GltfMeshes, MorphTargetsFollowTheVertexSplit)
{
    primitive_model m;
    // The three displacements differ so that a vertex in the wrong place would show.
    const int displacement = m.b.floats({0, 0, 1, 0, 0, 2, 0, 0, 3}, TINYGLTF_TYPE_VEC3);
    m.p.targets.push_back({{"POSITION", displacement}, {"NORMAL", displacement}});
    m.p.targets.push_back({{"POSITION", displacement}, {"NORMAL", displacement}});
    const auto g = decode(m.finish())[0].sub_geometries[0];
    ASSERT_EQ(g.morph_targets.size(), 2u);
    // Looks at the second target, which proves that the split is applied beyond the first one.
    EXPECT_EQ(g.morph_targets[1].positions, (std::vector<glm::vec3>{{0, 0, 1}, {0, 0, 2}, {0, 0, 3}}));
}

// Every morph target moves positions and normals: a target without either
// is refused with the positions of its mesh, primitive and target, whatever
// else it names (TANGENT, which the primitive here lacks, is not read).
TEST(GltfMeshes, MorphTargetsWithoutAnAttributeAreNamed)
{
    // One row describes the attributes of a single target. When both required ones are absent,
    // POSITION is the one named, as the last refused rows show.
    struct target_case {
        const char* name;
        std::vector<const char*> attributes; // of the third target of the second primitive
        const char* missing;                 // nullptr: the model loads
    };
    const target_case cases[] = {
        {"POSITION only", {"POSITION"}, "NORMAL"},
        {"NORMAL only", {"NORMAL"}, "POSITION"},
        {"POSITION and TANGENT", {"POSITION", "TANGENT"}, "NORMAL"},
        {"TANGENT only", {"TANGENT"}, "POSITION"},
        {"nothing", {}, "POSITION"},
        {"POSITION, NORMAL and TANGENT", {"POSITION", "NORMAL", "TANGENT"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::model_builder b;
        tinygltf::Primitive plain;
        plain.attributes["POSITION"] = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, TINYGLTF_TYPE_VEC3);
        const int displacement = b.floats({0, 0, 1, 0, 0, 2, 0, 0, 3}, TINYGLTF_TYPE_VEC3);
        const int tangents = b.floats({1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1}, TINYGLTF_TYPE_VEC4);
        tinygltf::Primitive morphed = plain;
        // Two complete targets come first, so the one under test has index 2.
        morphed.targets.assign(2, {{"POSITION", displacement}, {"NORMAL", displacement}});
        std::map<std::string, int> third;
        for (const char* a : c.attributes)
            third[a] = std::string(a) == "TANGENT" ? tangents : displacement;
        morphed.targets.push_back(third);
        b.add_mesh(plain);
        const int mesh = b.add_mesh(plain);
        // The morphed primitive is the second of the second mesh. The message must therefore say
        // mesh 1, primitive 1, target 2, and a loader that printed zeros would fail.
        b.model.meshes[static_cast<std::size_t>(mesh)].primitives.push_back(morphed);
        // A braced list is evaluated from left to right, so the node of mesh 0 is created first
        // and comes first in the scene.
        b.add_scene({b.add_node(0), b.add_node(mesh)});
        if (c.missing == nullptr) {
            const auto meshes = decode(b.model);
            ASSERT_EQ(meshes.size(), 2u);
            EXPECT_EQ(meshes[1].sub_geometries.at(1).morph_targets.size(), 3u);
            continue;
        }
        EXPECT_EQ(zvl::test::error_of<std::runtime_error>([&] { decode(b.model); }),
                  std::string("At libs/renderer_common/zvl/renderer_common/internal/gltf:895. gltf loading error: "
                              "mesh 1 primitive 1 morph target 2 has no ") +
                      c.missing + " attribute.");
    }
}

TEST(GltfMeshes, DracoPrimitiveDecodesLikeItsPlainTwin)
{
    const auto plain = decode(parse_model(test::draco_quad(false)));
    const auto compressed = decode(parse_model(test::draco_quad(true)));
    ASSERT_EQ(compressed.size(), 1u);
    const auto& a = plain[0].sub_geometries.at(0);
    const auto& c = compressed[0].sub_geometries.at(0);
    EXPECT_EQ(c.positions, a.positions);
    EXPECT_EQ(c.tex_coords, a.tex_coords);
    EXPECT_EQ(c.indices, a.indices);
    EXPECT_EQ(c.normals, a.normals);
    EXPECT_EQ(c.tangents, a.tangents);
    // Two empty results would also compare equal, so the count makes sure there was something to
    // compare.
    EXPECT_EQ(c.positions.size(), 4u);
}

TEST(GltfMeshes, RefusesDracoExtensionsNamingWhatIsNotThere)
{
    const auto good = test::draco_quad(true);
    // The whole GLB is handled as a string so that its JSON can be searched and edited in place.
    const std::string text(good.begin(), good.end());
    struct spoil_case {
        const char* name;
        std::string from, to;
    };
    const spoil_case cases[] = {
        {"buffer view past the list", "\"bufferView\":0}}", "\"bufferView\":9}}"},
        {"unknown attribute id", "\"TEXCOORD_0\":1},\"bufferView", "\"TEXCOORD_0\":7},\"bufferView"},
        {"eight-byte indices", "\"componentType\":5123,\"count\":6", "\"componentType\":5130,\"count\":6"},
        {"invalid attribute type", "\"componentType\":5126,\"count\":4,\"type\":\"VEC2",
         "\"componentType\":5999,\"count\":4,\"type\":\"VEC2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string spoiled = text;
        const auto at = spoiled.find(c.from);
        // If the builder's JSON were written differently, the text would not be found and the row
        // would test nothing, so it stops here. The printed excerpt starts after 20 bytes, the
        // 12-byte GLB header and the 8-byte chunk header.
        ASSERT_NE(at, std::string::npos) << text.substr(20, 600);
        // An edit of equal length keeps the chunk sizes right, so the refusal is due to the
        // changed value and not to a broken container.
        ASSERT_EQ(c.from.size(), c.to.size());
        spoiled.replace(at, c.from.size(), c.to);
        EXPECT_THROW(parse_model(test::bytes_of(spoiled)), std::runtime_error);
    }
}

// Draco may store an attribute in types no accessor has; the reader would
// load a stored boolean from a byte of any value, or narrow a 64-bit float
// beyond the range of a 32-bit one. (Stored 32-bit floats decode: see the
// plain twin above.)
TEST(GltfMeshes, RefusesDracoAttributesOfTypesNoAccessorHolds)
{
    // Eight copies make one value for each of the two texture coordinates of the quad's four
    // vertices.
    auto repeated = [](std::vector<unsigned char> value) {
        std::vector<unsigned char> bytes;
        for (int i = 0; i < 8; ++i)
            bytes.insert(bytes.end(), value.begin(), value.end());
        return bytes;
    };
    // The largest 32-bit float is about 3.4e38, so this value has no counterpart in that type.
    const double huge = 1e300;
    std::vector<unsigned char> huge_bytes(sizeof huge);
    std::memcpy(huge_bytes.data(), &huge, sizeof huge);
    struct row {
        const char* name;
        int data_type;
        std::vector<unsigned char> bytes;
    };
    // The integer row holds a plain 1, which any accessor type could represent. Its refusal shows
    // that the stored type decides and not the value.
    const row rows[] = {
        {"boolean of byte 220", draco::DT_BOOL, repeated({220})},
        {"64-bit float beyond a float", draco::DT_FLOAT64, repeated(huge_bytes)},
        {"64-bit integer", draco::DT_INT64, repeated({1, 0, 0, 0, 0, 0, 0, 0})},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::vector<std::uint8_t> file = test::draco_quad_with_uv(r.data_type, r.bytes);
        // An empty file here means that the encoder failed. Stopping keeps that apart from a
        // refusal by parse_model.
        ASSERT_FALSE(file.empty()) << "Draco could not encode the quad";
        const std::string text = zvl::test::error_of<std::runtime_error>([&] { parse_model(file); });
        // Searches for the sentence alone, so the location in front of it may change without
        // failing this test.
        EXPECT_NE(text.find("compressed attribute has a data type no accessor holds."), std::string::npos) << text;
    }
}

} // namespace
} // namespace zvl::gltf
