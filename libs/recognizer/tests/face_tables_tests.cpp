/*
 * Pins constant tables to literal values, so that an accidental edit to a weight, an index or a
 * prior entry fails a test. The checks on weights, prior and network layout combine single entries
 * with properties of the whole, such as a sum, symmetry or a value range. The region and neighbour
 * tables are instead rebuilt in full from compact ranges and compared as complete maps. The tests
 * share no state and can run in any order.
 */
#include "zvl/recognizer/internal/features/zor/face_tables.hpp"
#include "zvl/recognizer/internal/features/zor/landmark_regions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace {

using namespace zvl::features;
using list = std::vector<std::int32_t>;

TEST(face_tables, landmark_weights_sum_to_51_9_and_peak_on_the_chin)
{
    float sum = std::accumulate(landmark_weights.begin(), landmark_weights.end(), 0.0f);
    EXPECT_NEAR(sum, 51.9f, 1e-4f);
    float peak = *std::max_element(landmark_weights.begin(), landmark_weights.end());
    EXPECT_EQ(peak, 2.0f);
    // Compares two conditions rather than two values, so it works both ways: landmarks 6 to 8 must
    // weigh 2, and no other landmark may.
    for (std::size_t i = 0; i < landmark_weights.size(); ++i)
        EXPECT_EQ(landmark_weights[i] == 2.0f, i >= 6 && i <= 8) << i;
    struct row {
        int landmark;
        float weight;
    };
    // Many rows sit on either side of a step in the table, such as 24 at 0.3 and 25 at 1.0, so a
    // range that is shifted by one entry is noticed.
    for (row r : {row{4, 1.5f},
                  {5, 1.7f},
                  {9, 1.7f},
                  {10, 1.5f},
                  {15, 0.3f},
                  {24, 0.3f},
                  {25, 1.0f},
                  {34, 1.0f},
                  {35, 0.5f},
                  {37, 1.0f},
                  {40, 1.0f},
                  {41, 1.0f},
                  {44, 1.0f},
                  {46, 0.5f},
                  {47, 0.5f},
                  {67, 0.5f}})
        EXPECT_EQ(landmark_weights[static_cast<std::size_t>(r.landmark)], r.weight) << r.landmark;
}

TEST(face_tables, latent_prior_has_the_stated_mean_diagonal_and_range)
{
    const float diagonal[30] = {1.481f, 1.748f, 1.363f, 1.767f, 0.9146f, 1.359f, 2.469f, 1.657f, 2.655f, 2.972f,
                                3.016f, 3.182f, 3.827f, 3.706f, 3.165f,  1.872f, 3.95f,  5.555f, 2.824f, 2.07f,
                                6.298f, 3.507f, 5.611f, 2.281f, 3.802f,  3.817f, 3.479f, 3.334f, 5.35f,  4.38f};
    for (std::size_t i = 0; i < 30; ++i) {
        // The literals are compared exactly, which works because equal decimal literals give equal
        // floats.
        EXPECT_EQ(latent_prior_precision[i][i], diagonal[i]) << i;
        for (std::size_t j = 0; j < 30; ++j) {
            // The precision matrix must be symmetric, so an entry changed on one side of the
            // diagonal needs the same change on the other. The upper bound of 6.30 sits just above
            // the largest diagonal entry, 6.298 at index 20.
            EXPECT_EQ(latent_prior_precision[i][j], latent_prior_precision[j][i]);
            EXPECT_GE(latent_prior_precision[i][j], -2.48f);
            EXPECT_LE(latent_prior_precision[i][j], 6.30f);
        }
    }
    EXPECT_EQ(latent_prior_mean[0], 0.810713f);
    EXPECT_EQ(latent_prior_mean[4], 2.17796f);
    EXPECT_EQ(latent_prior_mean[29], -0.141825f);
}

TEST(face_tables, network_layout_maps_100_points_onto_the_68_and_20)
{
    // Network points numbered by their index, so a group's mean is readable.
    auto mean = [](const list& group) {
        return std::accumulate(group.begin(), group.end(), 0.0) / static_cast<double>(group.size());
    };
    EXPECT_EQ(nn_contour_points.front(), 0);
    EXPECT_EQ(nn_contour_points.back(), 32);
    ASSERT_EQ(nn_eye_groups.size(), 12u);
    // Landmarks are means over groups of network points, so an index listed twice counts double:
    // (61 + 61 + 62) / 3 = 61.33.
    EXPECT_DOUBLE_EQ(mean(nn_eye_groups[1]), (2 * 61 + 62) / 3.0) << "landmark 37 = (2 p61 + p62) / 3";
    EXPECT_EQ(nn_brow_groups.size(), 10u);
    EXPECT_EQ(nn_brow_groups[1], (list{34, 41}));
    EXPECT_EQ(nn_nose_points.front(), 51);
    EXPECT_EQ(nn_mouth_points.back(), 95);
    EXPECT_EQ(nn_brow_landmark_points[0], 33);
    EXPECT_EQ(nn_brow_landmark_points[19], 50);
    EXPECT_EQ(nn_refined_point_lists.size(), 7u);
    EXPECT_EQ(nn_refined_point_lists[2], (list{13, 12, 11, 10, 9}));
    EXPECT_EQ(nn_refined_point_lists[6], (list{17}));
    EXPECT_EQ(eye_landmark_group.front(), 36);
    EXPECT_EQ(eye_landmark_group.back(), 47);
}

TEST(landmark_regions, regions_are_exact)
{
    // Both ends are included, so span_of(36, 41) has six entries.
    auto span_of = [](int first, int last) {
        list l;
        for (int i = first; i <= last; ++i)
            l.push_back(i);
        return l;
    };
    // The seven spans follow one another without gap or overlap and cover landmarks 0 to 67: 17 +
    // 5 + 5 + 9 + 6 + 6 + 20 = 68.
    const std::map<std::string, list, std::less<>> expected = {{"contour", span_of(0, 16)}, {"r_brow", span_of(17, 21)},
                                                               {"l_brow", span_of(22, 26)}, {"nose", span_of(27, 35)},
                                                               {"r_eye", span_of(36, 41)},  {"l_eye", span_of(42, 47)},
                                                               {"mouth", span_of(48, 67)}};
    EXPECT_EQ(landmark_regions(), expected);
    EXPECT_EQ(landmark_region("l_eye").size(), 6u);
    EXPECT_EQ(landmark_region("r_eye").size(), 6u);
    // An unknown name yields an empty list. The size check below then makes sure that the lookup
    // did not insert the name, as operator[] of a map would.
    EXPECT_TRUE(landmark_region("ears").empty());
    EXPECT_EQ(landmark_regions().size(), 7u) << "looking a name up adds nothing";
}

TEST(landmark_regions, neighbour_chains_are_exact)
{
    // Rows of the chain table: first, last landmark and the chain's shape.
    enum shape { forward, backward, around, alone };
    struct row {
        int first, last;
        shape kind;
    };
    // Ranges include both ends, and the shape applies to each landmark in them: 5 falls in the row
    // 1 to 15 and gets {4, 5, 6}. The ends of an open line, such as 0 and 16, have a neighbour on
    // one side only.
    const row rows[] = {{0, 0, forward},    {1, 15, around},   {16, 16, backward}, {17, 17, forward},  {18, 20, around},
                        {21, 21, backward}, {22, 22, forward}, {23, 25, around},   {26, 26, backward}, {27, 48, alone},
                        {49, 53, around},   {54, 54, alone},   {55, 58, around},   {60, 60, alone},    {61, 61, around},
                        {62, 62, alone},    {63, 63, around},  {64, 64, alone},    {65, 65, around},   {66, 66, alone}};
    std::map<std::int32_t, list> expected;
    for (const row& r : rows)
        for (int i = r.first; i <= r.last; ++i)
            expected[i] = r.kind == forward    ? list{i, i + 1}
                          : r.kind == backward ? list{i - 1, i}
                          : r.kind == around   ? list{i - 1, i, i + 1}
                                               : list{i};
    // These two close the lip rings, so the next point is the start of the ring and not the next
    // index: 59 goes on to 48, and 67 to 60. The link is one-way, since 48 and 60 stand alone in
    // the table.
    expected[59] = {58, 59, 48};
    expected[67] = {66, 67, 60};
    EXPECT_EQ(landmark_neighbour_chains(), expected);
    EXPECT_EQ(neighbour_chain(59).size(), 3u);
    // 68 is one past the last landmark and has no entry, so the lookup returns an empty chain.
    EXPECT_TRUE(neighbour_chain(68).empty());
}

} // namespace
