/*
 * Feeds small hand-made geometries through pack_mesh and compares the packed vertices, indices,
 * sub-geometries and morph texture with values worked out by hand. triangle_fan makes the
 * geometry, mesh_of ties it to a skin by index, and rig supplies the skins and the joints
 * collected from them, so a mesh's skin index has to exist in the rig used with it. The first two
 * tests check the single-field packers alone, and the morph tests later lean on float_to_half for
 * their expected texels.
 */
#include <zvl/renderer_common/internal/gltf/packing.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace zvl::gltf {
namespace {

// Gives every vertex list the same length, which the packing demands. Vertex v sits at x = v, so a
// packed position tells which vertex it came from. Four vertices give the indices 0, 1, 2, 0, 2,
// 3.
sub_geometry_data triangle_fan(std::size_t vertices, std::int32_t material)
{
    sub_geometry_data g;
    g.positions.assign(vertices, glm::vec3(0.f));
    for (std::size_t v = 0; v < vertices; ++v)
        g.positions[v] = glm::vec3(float(v), 0.f, 0.f);
    g.normals.assign(vertices, glm::vec3(0, 0, 1));
    g.tangents.assign(vertices, glm::vec4(1, 0, 0, 1));
    g.tex_coords.assign(vertices, glm::vec2(0.f));
    g.weights.assign(vertices, glm::vec4(1, 0, 0, 0));
    g.joints.assign(vertices, joint_set(0));
    // Written as v + 1 < vertices because vertices - 2 would wrap around for an unsigned count
    // below two; such counts simply give no triangles.
    for (std::uint32_t v = 1; v + 1 < vertices; ++v)
        g.indices.insert(g.indices.end(), {0, v, v + 1});
    g.material = material;
    return g;
}

material_record material(std::string name, std::string alpha = "off",
                         material_type type = material_type::metallic_roughness)
{
    material_record m;
    m.name = std::move(name);
    m.alpha_mode = std::move(alpha);
    m.type = type;
    return m;
}

// One rigid skin per mesh over a node of the given index.
struct rig {
    std::vector<std::shared_ptr<hierarchical_node>> nodes;
    std::vector<skin> skins;
    std::vector<joint> joints;

    explicit rig(std::size_t meshes)
    {
        for (std::size_t i = 0; i < meshes; ++i) {
            auto n = std::make_shared<hierarchical_node>();
            // Skin i, node i and mesh i share one number, so a test can predict the joint a mesh
            // ends up on.
            n->index = static_cast<std::int32_t>(i);
            nodes.push_back(n);
            skin s;
            s.joints = {n};
            s.inverse_bind_matrices = {glm::mat4(1.f)};
            skins.push_back(s);
        }
        // Must come after the loop, since the joints are gathered from all the finished skins.
        joints = collect_joints(skins);
    }
};

mesh_data mesh_of(std::int32_t skin, std::vector<sub_geometry_data> geometries)
{
    mesh_data m;
    m.skin = skin;
    m.sub_geometries = std::move(geometries);
    return m;
}

TEST(GltfPacking, VertexFieldsPackAsTheLayoutReadsThem)
{
    struct normal_case {
        glm::vec3 in;
        std::uint32_t out;
    };
    // Each component is a signed 10-bit field scaled by 511, x in the lowest bits and z from bit
    // 20. So 1 gives 0x1FF, -1 gives -511, which is 0x201 in ten bits, and 0.5 gives 255.5,
    // rounded away from zero to 0x100.
    const normal_case normals[] = {
        {{0, 0, 1}, 0x1FF00000u}, {{1, 0, 0}, 0x1FFu}, {{-1, 0, 0}, 0x201u},        {{0.5f, 0, 0}, 0x100u},
        {{-0.5f, 0, 0}, 0x300u},  {{0, 0, 0}, 0u},     {{2, 0, 0}, 0x3FFu & 1022u}, // outside -1..1 wraps within the
                                                                                    // field
    };
    for (const auto& c : normals)
        EXPECT_EQ(pack_normal(c.in), c.out) << c.in.x << " " << c.in.y << " " << c.in.z;

    // The handedness takes the top two bits as a signed number: 01 for +1 and 11 for -1. A w of
    // zero has to come out as -1, never as 0, which would lose the bitangent.
    EXPECT_EQ(pack_tangent({1, 0, 0, -1}), 0xC00001FFu);
    EXPECT_EQ(pack_tangent({1, 0, 0, 1}), 0x400001FFu);
    EXPECT_EQ(pack_tangent({1, 0, 0, 0}), 0xC00001FFu);

    // Coordinates wrap to their fraction before scaling by 65535, except that exactly 1 keeps the
    // full value. -0.25 wraps to 0.75 and gives 49151; 2 wraps to 0.
    const std::pair<float, std::uint16_t> uvs[] = {{1.f, 65535},
                                                   {0.f, 0},
                                                   {1.5f, 32768},
                                                   {0.5f, 32768},
                                                   {2.f, 0},
                                                   {-0.25f, 49151},
                                                   {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& [in, out] : uvs)
        EXPECT_EQ(pack_tex_coord(in), out) << in;

    using bytes = std::array<std::uint8_t, 4>;
    EXPECT_EQ(pack_weights({1, 0, 0, 0}), (bytes{255, 0, 0, 0}));
    EXPECT_EQ(pack_weights({0.5f, 0.5f, 0, 0}), (bytes{127, 128, 0, 0}));
    // The four bytes must add up to 255, which rounding each weight alone would miss. The expected
    // values are the steps between truncated running totals: 63.75, 127.5, 191.25 and 255 become
    // 63, 127, 191 and 255, hence 63, 64, 64, 64.
    EXPECT_EQ(pack_weights({0.25f, 0.25f, 0.25f, 0.25f}), (bytes{63, 64, 64, 64}));
    // A weight above one is held to 255, while negative and NaN weights count as zero.
    EXPECT_EQ(pack_weights({0, 2.f, -1.f, std::numeric_limits<float>::quiet_NaN()}), (bytes{0, 255, 0, 0}));
}

TEST(GltfPacking, HalfFloatsRoundToNearestEven)
{
    // The edges of the format: 65504 is the largest finite half, and 65520 lies midway to 65536,
    // so the tie leaves the odd 0x7BFF for infinity. 5.9604645e-8 is the smallest subnormal and
    // 6.1035156e-5 the smallest normal value.
    const std::pair<float, std::uint16_t> cases[] = {
        {0.f, 0x0000},
        {-0.f, 0x8000},
        {1.f, 0x3C00},
        {-2.f, 0xC000},
        {65504.f, 0x7BFF},
        {65520.f, 0x7C00},
        {65519.f, 0x7BFF},
        {1e10f, 0x7C00},
        {-INFINITY, 0xFC00},
        {5.9604645e-8f, 0x0001},
        {2.9802322e-8f, 0x0000}, // a tie goes to the even zero
        {6.1035156e-5f, 0x0400},
        {1.0009766f, 0x3C01},
        {1.00048828125f, 0x3C00}, // 1 + half an ulp: even
        {1.00146484375f, 0x3C02}, // 1 + 1.5 ulp: even
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(float_to_half(in), out) << in;
    // Compared as bits, because a NaN equals nothing, itself included. The sign survives the
    // conversion.
    EXPECT_EQ(float_to_half(std::numeric_limits<float>::quiet_NaN()), 0x7E00);
    EXPECT_EQ(float_to_half(-std::numeric_limits<float>::quiet_NaN()), 0xFE00);
}

TEST(GltfPacking, OnePrimitive)
{
    rig r(1);
    const auto packed = pack_mesh({mesh_of(0, {triangle_fan(3, 0)})}, r.joints, r.skins, {material("m")});
    EXPECT_EQ(packed.vertices.size(), 3u);
    EXPECT_EQ(packed.indices16, (std::vector<std::uint16_t>{0, 1, 2}));
    EXPECT_TRUE(packed.indices32.empty());
    // An ASSERT, since the lines after it index the first element.
    ASSERT_EQ(packed.sub_geometries.size(), 1u);
    EXPECT_EQ(packed.sub_geometries[0].first, 0u);
    EXPECT_EQ(packed.sub_geometries[0].count, 3u);
    EXPECT_EQ(packed.sub_geometries[0].material, 0u);
    EXPECT_EQ(packed.joint_count, 1u);
    EXPECT_TRUE(packed.morph_texture.empty());
    EXPECT_EQ(packed.morph_rows, 0u);
    EXPECT_EQ(packed.morph_target_count, 0u);
    EXPECT_EQ(packed.vertices[1].position[0], 1.f);
    EXPECT_EQ(packed.vertices[1].normal, 0x1FF00000u);
}

TEST(GltfPacking, PrimitivesOfOneMaterialShareASubGeometryWithOffsetIndices)
{
    rig r(3);
    auto second = triangle_fan(4, 0);
    // A rigid primitive of the mesh whose node is joint 2.
    const auto packed =
        pack_mesh({mesh_of(0, {triangle_fan(3, 0)}), mesh_of(2, {second})}, r.joints, r.skins, {material("m")});
    // The second fan's own indices 0, 1, 2, 0, 2, 3 move up by the three vertices packed before
    // it.
    EXPECT_EQ(packed.indices16, (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5, 3, 5, 6}));
    ASSERT_EQ(packed.sub_geometries.size(), 1u);
    EXPECT_EQ(packed.sub_geometries[0].count, 9u);
    // Vertex 4 is the second fan's vertex 1. Its joint 0 is local to skin 2 and must be rewritten
    // to joint 2 of the whole rig; the slots of zero weight are rewritten as well.
    const auto& v = packed.vertices[4];
    EXPECT_EQ((std::array<std::uint8_t, 4>{v.joints[0], v.joints[1], v.joints[2], v.joints[3]}),
              (std::array<std::uint8_t, 4>{2, 2, 2, 2}));
    EXPECT_EQ((std::array<std::uint8_t, 4>{v.weights[0], v.weights[1], v.weights[2], v.weights[3]}),
              (std::array<std::uint8_t, 4>{255, 0, 0, 0}));
}

TEST(GltfPacking, BlendedAndTransmissiveMaterialsComeLast)
{
    rig r(1);
    std::vector<material_record> materials = {material("a"), material("b", "alpha"), material("c"),
                                              material("d", "off", material_type::transmissive), material("e")};
    std::vector<sub_geometry_data> geometries;
    for (std::int32_t m = 0; m < 5; ++m)
        geometries.push_back(triangle_fan(3, m));
    geometries.push_back(triangle_fan(3, 7)); // names no material: not packed
    const auto packed = pack_mesh({mesh_of(0, geometries)}, r.joints, r.skins, materials);
    // Opaque materials keep their order, then comes the transmissive one, then the blended one,
    // although "b" stands before "d" in the material list.
    EXPECT_EQ(packed.sub_geometry_names, (std::vector<std::string>{"a", "c", "e", "d", "b"}));
    std::vector<std::uint32_t> order;
    for (const auto& s : packed.sub_geometries)
        order.push_back(s.material);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0, 2, 4, 3, 1}));
    // Five fans of three vertices; the sixth, with the unknown material 7, adds none.
    EXPECT_EQ(packed.vertices.size(), 15u);
    // Sorting moves the records, not the indices: "b" was the second fan, so its range still
    // starts after the three indices of "a".
    EXPECT_EQ(packed.sub_geometries[4].first, 3u); // "b" keeps its own range
}

TEST(GltfPacking, IndexWidthFollowsTheVertexCount)
{
    rig r(1);
    // With 65536 vertices the highest index is 65535, the last that fits 16 bits; one more vertex
    // forces the wide list. Exactly one of the two lists may be filled.
    for (const std::size_t count : {std::size_t{65536}, std::size_t{65537}}) {
        const auto packed = pack_mesh({mesh_of(0, {triangle_fan(count, 0)})}, r.joints, r.skins, {material("m")});
        const bool wide = count > 65536;
        EXPECT_EQ(packed.indices16.empty(), wide) << count;
        EXPECT_EQ(packed.indices32.empty(), !wide) << count;
        // A fan of n vertices has n - 2 triangles, and its last index is n - 1.
        const std::size_t indices = (count - 2) * 3;
        EXPECT_EQ(wide ? packed.indices32.size() : packed.indices16.size(), indices);
        EXPECT_EQ(wide ? packed.indices32.back() : packed.indices16.back(), count - 1);
    }
}

TEST(GltfPacking, NoMaterialsPackNothingButTheJointCount)
{
    rig r(2);
    const auto packed = pack_mesh({mesh_of(0, {triangle_fan(3, 0)})}, r.joints, r.skins, {});
    EXPECT_TRUE(packed.vertices.empty());
    EXPECT_TRUE(packed.indices16.empty());
    EXPECT_TRUE(packed.sub_geometries.empty());
    EXPECT_EQ(packed.joint_count, 2u);
}

TEST(GltfPacking, ShortVertexListsAndMissingSkinsAreRefused)
{
    rig r(1);
    auto g = triangle_fan(3, 0);
    // Two normals for three positions: the packing has to throw rather than read past the shorter
    // list.
    g.normals.pop_back();
    EXPECT_THROW(pack_mesh({mesh_of(0, {g})}, r.joints, r.skins, {material("m")}), std::out_of_range);
    EXPECT_THROW(pack_mesh({mesh_of(5, {triangle_fan(3, 0)})}, r.joints, r.skins, {material("m")}), std::out_of_range);
}

// Copies the bytes, as a plain byte vector promises no alignment for a 32-bit read. The caller
// keeps offset + 4 within the vector.
std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// Texels start after 68 bytes: the 12-byte identifier and fourteen 4-byte fields. A row is 64
// texels of 8 bytes, or 512 bytes, so layer 1 of two rows at texel 3 starts at 68 + 1024 + 24 =
// 1116.
std::array<std::uint16_t, 4> texel(const std::vector<std::uint8_t>& bytes, std::size_t layer, std::size_t rows,
                                   std::size_t index)
{
    std::array<std::uint16_t, 4> out{};
    std::memcpy(out.data(), bytes.data() + 68 + layer * rows * 512 + index * 8, 8);
    return out;
}

TEST(GltfPacking, MorphTargetsFillOneLayerEachWithZeroesElsewhere)
{
    rig r(1);
    // 23 vertices without morph targets, then 10 with two targets.
    auto plain = triangle_fan(23, 0);
    auto morphed = triangle_fan(10, 1);
    for (int t = 0; t < 2; ++t) {
        morph_target_data target;
        // The x offset is the target's number plus one, so swapped layers would show.
        target.positions.assign(10, glm::vec3(float(t + 1), 0.5f, -2.f));
        target.normals.assign(10, glm::vec3(0.f, 0.f, float(t + 1)));
        morphed.morph_targets.push_back(target);
    }
    const auto packed = pack_mesh({mesh_of(0, {plain, morphed})}, r.joints, r.skins, {material("a"), material("b")});
    ASSERT_EQ(packed.vertices.size(), 33u);
    // Two texels per vertex make 66 for 33 vertices, just over one row of 64. The last morphed
    // vertex, 32, therefore falls in the second row and checks the row step too.
    EXPECT_EQ(packed.morph_rows, 2u);
    EXPECT_EQ(packed.morph_target_count, 2u);
    const auto& ktx = packed.morph_texture;
    ASSERT_EQ(ktx.size(), 68u + 2048u);
    const std::uint8_t identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_EQ(std::memcmp(ktx.data(), identifier, 12), 0);
    const std::uint32_t header[] = {0x04030201, 0x140B, 2, 0x1908, 0x881A, 0x1908, 64, 2, 0, 2, 1, 1, 0, 1024};
    for (std::size_t i = 0; i < std::size(header); ++i)
        EXPECT_EQ(u32_at(ktx, 12 + 4 * i), header[i]) << "field at " << 12 + 4 * i;

    using half4 = std::array<std::uint16_t, 4>;
    for (std::size_t layer = 0; layer < 2; ++layer) {
        const std::uint16_t one_based = float_to_half(float(layer + 1));
        // Runs to 64, the vertices two full rows can hold, so the padding after vertex 32 is
        // checked for zeroes as well.
        for (std::size_t v = 0; v < 64; ++v) {
            const bool morphed_vertex = v >= 23 && v < 33;
            const half4 position = morphed_vertex ? half4{one_based, 0x3800, 0xC000, 0} : half4{};
            const half4 normal = morphed_vertex ? half4{0, 0, one_based, 0} : half4{};
            // A vertex's position offset is at the even texel and its normal offset at the odd one
            // after it.
            EXPECT_EQ(texel(ktx, layer, 2, 2 * v), position) << "layer " << layer << " vertex " << v;
            EXPECT_EQ(texel(ktx, layer, 2, 2 * v + 1), normal) << "layer " << layer << " vertex " << v;
        }
    }
}

TEST(GltfPacking, ShortMorphTargetListsKeepTwoTexelsPerVertex)
{
    rig r(1);
    auto g = triangle_fan(4, 0);
    morph_target_data target;
    // The normals are left empty as well, so both lists are shorter than the vertex count.
    target.positions = {glm::vec3(1.f)}; // one offset for four vertices
    g.morph_targets.push_back(target);
    const auto packed = pack_mesh({mesh_of(0, {g})}, r.joints, r.skins, {material("m")});
    ASSERT_EQ(packed.morph_texture.size(), 68u + 512u);
    EXPECT_EQ(texel(packed.morph_texture, 0, 1, 0), (std::array<std::uint16_t, 4>{0x3C00, 0x3C00, 0x3C00, 0}));
    // Texel 1 is vertex 0's missing normal and texel 2 is vertex 1's missing position. Missing
    // entries stay zero in place; closing the gaps would shift later vertices' offsets.
    for (std::size_t i = 1; i < 64; ++i)
        EXPECT_EQ(texel(packed.morph_texture, 0, 1, i), (std::array<std::uint16_t, 4>{})) << i;
}

} // namespace
} // namespace zvl::gltf
