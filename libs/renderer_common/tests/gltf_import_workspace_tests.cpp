#include "gltf_builder.hpp"

#include <zvl/renderer_common/gltf_import.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace zvl::gltf {
namespace {

// A wavy grid of side x side quads with texture coordinates and 32-bit
// indices, one node, as GLB bytes; the wave gives the vertices tangent
// frames of their own, so the tables hold many distinct keys.
std::vector<std::uint8_t> grid_glb(std::size_t side)
{
    test::model_builder b;
    std::vector<float> positions, uv;
    for (std::size_t y = 0; y <= side; ++y) {
        for (std::size_t x = 0; x <= side; ++x) {
            const float fx = float(x) / float(side), fy = float(y) / float(side);
            positions.insert(positions.end(), {fx, fy, 0.1f * std::sin(fx * 7.f) * std::cos(fy * 5.f)});
            uv.insert(uv.end(), {fx, fy});
        }
    }
    std::vector<std::uint32_t> indices;
    const auto at = [&](std::size_t x, std::size_t y) { return static_cast<std::uint32_t>(y * (side + 1) + x); };
    for (std::size_t y = 0; y < side; ++y)
        for (std::size_t x = 0; x < side; ++x)
            indices.insert(indices.end(),
                           {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y), at(x + 1, y + 1), at(x, y + 1)});
    tinygltf::Primitive p;
    p.attributes["POSITION"] = b.floats(positions, TINYGLTF_TYPE_VEC3);
    p.attributes["TEXCOORD_0"] = b.floats(uv, TINYGLTF_TYPE_VEC2);
    p.indices = b.add_accessor(indices, TINYGLTF_TYPE_SCALAR, 5125);
    b.add_scene({b.add_node(b.add_mesh(p))});
    return b.glb();
}

packed_mesh decode_and_pack(const std::vector<std::uint8_t>& file, import_workspace* work)
{
    model_import model(file, container::glb, {});
    if (work != nullptr)
        model.decode("grid.glb", *work);
    else
        model.decode("grid.glb");
    model.add_default_records();
    return model.pack();
}

void expect_same_mesh(const packed_mesh& a, const packed_mesh& b, std::size_t side)
{
    ASSERT_EQ(a.vertices.size(), b.vertices.size()) << side;
    EXPECT_EQ(std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(packed_vertex)), 0) << side;
    EXPECT_EQ(a.indices16, b.indices16) << side;
    EXPECT_EQ(a.indices32, b.indices32) << side;
}

// Grid sides of the models of one load, in order.
struct load_case {
    const char* name;
    std::vector<std::size_t> sides;
};

class import_workspace_reuse : public testing::TestWithParam<load_case> {};

// Every model decodes as it does alone, and the shared tables are written
// only as far as the largest model needs: a model no larger than one before
// it empties them without touching a slot.
TEST_P(import_workspace_reuse, models_decode_as_alone_and_only_the_largest_sizes_the_tables)
{
    import_workspace shared;
    std::size_t largest = 0;
    for (std::size_t side : GetParam().sides) {
        const auto file = grid_glb(side);
        expect_same_mesh(decode_and_pack(file, &shared), decode_and_pack(file, nullptr), side);
        largest = std::max(largest, side);
    }
    import_workspace alone;
    decode_and_pack(grid_glb(largest), &alone);
    EXPECT_GT(alone.cleared_slots(), 0u);
    EXPECT_EQ(shared.cleared_slots(), alone.cleared_slots());
}

INSTANTIATE_TEST_SUITE_P(cases, import_workspace_reuse,
                         testing::Values(load_case{"one_model", {12}},
                                         load_case{"same_model_three_times", {12, 12, 12}},
                                         load_case{"smaller_after_larger", {24, 6, 12}},
                                         load_case{"growing", {6, 12, 24}}),
                         [](const testing::TestParamInfo<load_case>& info) { return info.param.name; });

} // namespace
} // namespace zvl::gltf
