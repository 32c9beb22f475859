/*
 * Checks the contour correction tables against fixed values, against each other and against the
 * neutral head in base_shape. The region tables are matched with the eyelid and lip vertex lists,
 * whose vertices, except for the last of each list, must not appear in the region they control.
 * The follower table is compared with the resting positions in base_shape, and its leaders must
 * come from the first two eyelid lists. The lists of the two sides are tied together by the mirror
 * rule v to 3307 - v, so a change to one side needs the same change on the other.
 */
#include "zvl/recognizer/internal/features/zor/contour_correction_tables.hpp"

#include <zvl/types/head_model_tables.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

using namespace zvl::features;

// The base shape is a flat run of x, y, z triples, so axis 0 of vertex 2049 is value 6147. Neither
// the vertex nor the axis is checked here.
float coord(int vertex, int axis) { return base_shape[static_cast<std::size_t>(3 * vertex + axis)]; }

// Holds the rules shared by both region tables: no vertex twice, no control vertex inside its own
// region, weights that sum to 1 and control indices from 0 up to and including highest_control.
template <std::size_t N>
void expect_region(const std::array<region_weight, N>& region, int lowest_moving, int highest_moving,
                   int highest_control, const std::set<std::int32_t>& controls)
{
    std::set<std::int32_t> vertices;
    bool has_middle = false;
    for (const region_weight& r : region) {
        // The second member of the insert result is false for a vertex that is already in the set.
        // A duplicate ends this helper, but the calling test goes on.
        ASSERT_TRUE(vertices.insert(r.vertex).second) << "vertex " << r.vertex << " listed twice";
        EXPECT_FALSE(controls.contains(r.vertex)) << "control vertex " << r.vertex << " in its own region";
        // The tolerance leaves room for weights rounded to four decimals: three roundings of at
        // most 0.00005 add up to 0.00015, below the 0.0002 allowed here.
        EXPECT_NEAR(r.weights[0] + r.weights[1] + r.weights[2], 1.0f, 2e-4f) << r.vertex;
        bool moves = false;
        for (std::int32_t c : r.controls) {
            EXPECT_GE(c, 0);
            EXPECT_LE(c, highest_control);
            moves = moves || (c >= lowest_moving && c <= highest_moving);
        }
        has_middle = has_middle || coord(r.vertex, 0) == 0.0f;
    }
    // Vertices off the midline come in mirrored pairs, so an odd table needs at least one vertex
    // with x exactly 0. This binds the 1085 eye rows, while the 614 lip rows pass with or without
    // one.
    EXPECT_TRUE(has_middle || N % 2 == 0);
}

std::set<std::int32_t> without_last(const std::array<std::vector<std::int32_t>, 4>& lists)
{
    // The last entry of each list is dropped, so a vertex that appears only there may also be part
    // of a region. Each list must hold at least one entry, because end() - 1 is not valid on an
    // empty vector.
    std::set<std::int32_t> out;
    for (const auto& l : lists)
        out.insert(l.begin(), l.end() - 1);
    return out;
}

TEST(contour_correction_tables, regions_have_the_stated_sizes_first_rows_and_controls)
{
    ASSERT_EQ(eye_region.size(), 1085u);
    ASSERT_EQ(lip_region.size(), 614u);
    // The first four vertices pin the order of the rows as well as their content, so a sorted
    // table would fail even with the same rows in it.
    const int eye_first[] = {2049, 2051, 2052, 2054};
    const int lip_first[] = {1953, 2063, 1942, 1822};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(eye_region[static_cast<std::size_t>(i)].vertex, eye_first[i]);
        EXPECT_EQ(lip_region[static_cast<std::size_t>(i)].vertex, lip_first[i]);
    }
    EXPECT_EQ(eye_region[0].controls, (std::array<std::int32_t, 3>{87, 127, 128}));
    EXPECT_EQ(eye_region[0].weights, (std::array<float, 3>{0.4853f, 0.0134f, 0.5013f}));
    EXPECT_EQ(lip_region[0].controls, (std::array<std::int32_t, 3>{31, 87, 88}));
    EXPECT_EQ(lip_region[0].weights, (std::array<float, 3>{0.9382f, 0.0382f, 0.0236f}));
    expect_region(eye_region, 0, 100, 196, without_last(eyelid_vertex_lists));
    expect_region(lip_region, 0, 83, 143, without_last(lip_vertex_lists));
}

TEST(contour_correction_tables, lid_followers_sit_at_their_offset_near_side_a_lids)
{
    ASSERT_EQ(lid_follow_table.size(), 122u);
    struct first_row {
        int vertex, leader;
        float weight, dx, dy;
    };
    const first_row first[] = {
        {2947, 2932, 1.0f, -0.7f, 0.18f}, {2315, 2330, 1.0f, 0.19f, -0.41f}, {2447, 2460, 1.0f, 0.46f, 0.32f}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lid_follow_table[i].vertex, first[i].vertex);
        EXPECT_EQ(lid_follow_table[i].leader, first[i].leader);
        EXPECT_EQ(lid_follow_table[i].weight, first[i].weight);
        EXPECT_EQ(lid_follow_table[i].dx, first[i].dx);
        EXPECT_EQ(lid_follow_table[i].dy, first[i].dy);
    }
    // Leaders may come only from lists 0 and 1, the lids of one side. Lists 2 and 3 hold the
    // mirrored vertices and are left out, so a leader from the other side fails.
    std::set<std::int32_t> lids(eyelid_vertex_lists[0].begin(), eyelid_vertex_lists[0].end());
    lids.insert(eyelid_vertex_lists[1].begin(), eyelid_vertex_lists[1].end());
    for (const lid_follow_row& r : lid_follow_table) {
        EXPECT_GE(r.vertex, 2148);
        EXPECT_LE(r.vertex, 3000);
        EXPECT_TRUE(lids.contains(r.leader)) << r.leader;
        // Exact comparison is right here, since the weights are constants taken from the table and
        // not computed. A follower takes one of three strengths: full, 0.7 or 0.3.
        EXPECT_TRUE(r.weight == 1.0f || r.weight == 0.7f || r.weight == 0.3f) << r.weight;
        // At rest a follower already stands at its offset from its leader.
        EXPECT_NEAR(coord(r.vertex, 0) - coord(r.leader, 0), r.dx, 0.011f) << r.vertex;
        EXPECT_NEAR(coord(r.vertex, 1) - coord(r.leader, 1), r.dy, 0.011f) << r.vertex;
    }
}

TEST(contour_correction_tables, lists_mirror_between_the_sides)
{
    // Lists 0 and 1 belong to one side and lists 2 and 3 to the other. Entries are compared by
    // position, so the mirrored list must also keep the order: vertex 2049 at place i needs 1258
    // at place i of its partner.
    for (std::size_t side = 0; side < 2; ++side)
        for (std::size_t i = 0; i < eyelid_vertex_lists[side].size(); ++i)
            EXPECT_EQ(eyelid_vertex_lists[side + 2][i], 3307 - eyelid_vertex_lists[side][i]);
    for (std::size_t list = 0; list < 2; ++list)
        for (std::size_t i = 0; i < 11; ++i)
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_EQ(brow_point_lists[list + 2][i][k], 3307 - brow_point_lists[list][i][k]);
    EXPECT_EQ(lip_vertex_lists[0].size(), 25u);
    EXPECT_EQ(lip_vertex_lists[1].size(), 21u);
    // Each brow point is described by three vertices and three weights. In this first row they sum
    // to 1: 0.4489 + 0.4801 + 0.0710.
    EXPECT_EQ(brow_point_weights[0][0], (std::array<float, 3>{0.4489f, 0.4801f, 0.0710f}));
}

} // namespace
