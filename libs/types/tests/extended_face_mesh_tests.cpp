#include <zvl/types/extended_face_mesh.hpp>
#include <zvl/types/head_model_tables.hpp>

#include <gtest/gtest.h>

namespace {

TEST(extended_face_mesh, adds_a_closed_ring_around_the_face_border)
{
    zvl::static_pos::extended_data data = zvl::static_pos::build_extended_data();
    ASSERT_EQ(data.vertices.size(), 3444u);
    ASSERT_EQ(data.indices.size(), 20250u);

    constexpr std::size_t base = zvl::features::head_vertex_count;
    EXPECT_EQ(data.vertices[0].position, (std::array<float, 3>{80.5f, 27.36f, -19.63f}));
    EXPECT_FLOAT_EQ(data.vertices[0].uv[1], 24209.f / 65535.f);
    for (std::size_t i = 0; i < zvl::features::face_triangles.size(); ++i)
        ASSERT_EQ(data.indices[i], zvl::features::face_triangles[i]);

    // Each border edge k gets (entry k, entry k + 1, ring k) and (ring k,
    // entry k + 1, ring k + 1): ring vertices repeat border positions with
    // uv pushed outwards, and the last ring triangle closes onto ring 0.
    for (std::size_t t = zvl::features::face_triangles.size(); t < data.indices.size(); t += 6) {
        std::size_t k = (t - zvl::features::face_triangles.size()) / 6;
        const auto& border = data.vertices[data.indices[t]];
        const auto& ring = data.vertices[data.indices[t + 2]];
        EXPECT_EQ(data.indices[t + 2], base + k);
        EXPECT_EQ(ring.position, border.position);
        EXPECT_FLOAT_EQ(ring.uv[0], 2.f * border.uv[0] - 0.5f);
        EXPECT_EQ(data.indices[t + 3], data.indices[t + 2]);
        EXPECT_EQ(data.indices[t + 1], data.indices[t + 4]);
    }
    EXPECT_EQ(data.indices.back(), base);
}

} // namespace
