#include "gltf_builder.hpp"

#include <zvl/renderer_common/gltf_import.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace zvl::gltf {
namespace {

using test::grid_glb;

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

// Every model decodes as it does alone, and the shared tables are only as
// large as the largest model needs; no model writes a slot to empty them.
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
    // The next power of two of twice the largest grid's vertex count.
    std::size_t expected = 16;
    while (expected < 2 * (largest + 1) * (largest + 1))
        expected *= 2;
    EXPECT_EQ(alone.held_slots(), expected);
    EXPECT_EQ(shared.held_slots(), alone.held_slots());
    EXPECT_EQ(shared.cleared_slots(), 0u);
}

INSTANTIATE_TEST_SUITE_P(cases, import_workspace_reuse,
                         testing::Values(load_case{"one_model", {12}},
                                         load_case{"same_model_three_times", {12, 12, 12}},
                                         load_case{"smaller_after_larger", {24, 6, 12}},
                                         load_case{"growing", {6, 12, 24}}),
                         [](const testing::TestParamInfo<load_case>& info) { return info.param.name; });

} // namespace
} // namespace zvl::gltf
