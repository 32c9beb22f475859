/*
 * Pins constant lash tables to literal values and to the rules that tie them together. Spot checks
 * compare a few entries, so a reordered or shifted table fails at once. The structural tests then
 * walk whole tables: the four output lists together must cover the vertex range, triangle indices
 * must stay inside it, and segment and weight pairs must form valid blends of two lid list
 * entries. The lid lists of the two eyes are tied to each other through the head model's vertex
 * count.
 */
#include <zvl/types/head_model_tables.hpp>
#include <zvl/types/lash_tables.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

namespace {

using namespace zvl::features;

TEST(lash_tables, stated_rows)
{
    // Entries at the same position for the two eyes add up to one constant, 2932 + 375 = 3307 and
    // 2305 + 1002 = 3307, so changing one list means changing its mirror too.
    EXPECT_EQ(lash_lid_upper_negative_x.front(), 2932);
    EXPECT_EQ(lash_lid_upper_negative_x.back(), 2305);
    EXPECT_EQ(lash_lid_upper_positive_x.front(), 375);
    EXPECT_EQ(lash_lid_upper_positive_x.back(), 1002);
    EXPECT_EQ((std::vector<int>(lash_lid_lower_negative_x.end() - 2, lash_lid_lower_negative_x.end())),
              (std::vector<int>{2932, 2927}));
    EXPECT_EQ((std::vector<int>(lash_lid_lower_positive_x.end() - 2, lash_lid_lower_positive_x.end())),
              (std::vector<int>{375, 380}));
    // Copying the 8-bit segments into int vectors makes a failure print plain numbers. Values go
    // in pairs: strip vertex 0 takes list positions 7 and 8, with weights 0.21 and 0.79 from the
    // weight table.
    EXPECT_EQ((std::vector<int>(lash_segments_upper.begin(), lash_segments_upper.begin() + 6)),
              (std::vector<int>{7, 8, 8, 9, 6, 7}));
    EXPECT_EQ((std::vector<int>(lash_segments_lower.begin(), lash_segments_lower.begin() + 4)),
              (std::vector<int>{7, 8, 7, 8}));
    EXPECT_EQ((std::vector<float>(lash_weights_upper.begin(), lash_weights_upper.begin() + 4)),
              (std::vector<float>{0.21f, 0.79f, 0.954f, 0.046f}));
    EXPECT_EQ((std::vector<float>(lash_weights_lower.begin(), lash_weights_lower.begin() + 4)),
              (std::vector<float>{0.754f, 0.246f, 0.859f, 0.141f}));
    EXPECT_EQ((std::vector<int>(lash_output_1.begin(), lash_output_1.begin() + 3)), (std::vector<int>{104, 105, 106}));
    EXPECT_EQ((std::vector<int>(lash_output_2.begin(), lash_output_2.begin() + 3)), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ((std::vector<int>(lash_output_3.begin(), lash_output_3.begin() + 2)), (std::vector<int>{156, 157}));
    EXPECT_EQ((std::vector<int>(lash_output_4.begin(), lash_output_4.begin() + 2)), (std::vector<int>{52, 53}));
    // Exact comparison works because the literals carry the f suffix; 2.5709 as a double would
    // differ from the stored float.
    EXPECT_EQ(lash_profile_p[0], 2.5709f);
    EXPECT_EQ(lash_profile_q[0], -0.5148f);
    EXPECT_EQ(lash_profile_r[0], -0.1569f);
    EXPECT_EQ(lash_tex_coords[0], 0.3182f);
    EXPECT_EQ(lash_tex_coords[1], 0.6953f);
    EXPECT_EQ((std::vector<int>(lash_triangles.begin(), lash_triangles.begin() + 6)),
              (std::vector<int>{0, 209, 556, 0, 556, 208}));
}

TEST(lash_tables, outputs_name_every_vertex_once)
{
    std::vector<int> all;
    for (const auto* output : {&lash_output_1, &lash_output_2, &lash_output_3, &lash_output_4})
        all.insert(all.end(), output->begin(), output->end());
    std::sort(all.begin(), all.end());
    std::vector<int> expected(lash_vertex_count);
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<int>(i);
    // Comparing the sorted lists with 0, 1, 2 and so on catches duplicates, gaps and a wrong total
    // length together: 0, 1, 1, 3 fails at position 2.
    EXPECT_EQ(all, expected);
    EXPECT_LT(*std::max_element(lash_triangles.begin(), lash_triangles.end()), lash_vertex_count);
}

TEST(lash_tables, weights_sum_to_one_and_positions_stay_inside_their_lists)
{
    struct strip {
        std::span<const std::uint8_t> segments;
        std::span<const float> weights;
        std::size_t list_size;
    };
    const strip strips[] = {{lash_segments_upper, lash_weights_upper, lash_lid_upper_negative_x.size()},
                            {lash_segments_lower, lash_weights_lower, lash_lid_lower_negative_x.size()}};
    for (const strip& s : strips) {
        for (std::size_t i = 0; i < lash_strip_vertex_count; ++i) {
            EXPECT_LT(s.segments[2 * i], s.list_size) << i;
            EXPECT_LT(s.segments[2 * i + 1], s.list_size) << i;
            EXPECT_NEAR(s.weights[2 * i] + s.weights[2 * i + 1], 1.0f, 1e-6f) << i;
            // The sum alone would accept 1.2 and -0.2, which puts the vertex outside its segment.
            EXPECT_GE(s.weights[2 * i], 0.f);
            EXPECT_GE(s.weights[2 * i + 1], 0.f);
        }
    }
    // The two eyes' lists are mirror vertices of the head model.
    for (std::size_t i = 0; i < lash_lid_upper_negative_x.size(); ++i)
        EXPECT_EQ(lash_lid_upper_negative_x[i] + lash_lid_upper_positive_x[i], head_vertex_count - 1);
    for (std::size_t i = 0; i < lash_lid_lower_negative_x.size(); ++i)
        EXPECT_EQ(lash_lid_lower_negative_x[i] + lash_lid_lower_positive_x[i], head_vertex_count - 1);
    for (float c : lash_tex_coords) {
        EXPECT_GE(c, 0.0202f);
        EXPECT_LE(c, 0.9985f);
    }
}

} // namespace
