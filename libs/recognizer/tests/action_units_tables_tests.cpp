/*
 * Checks constant tables by their numeric properties: value ranges, mirror symmetry, and the
 * products of projections with the bases they are meant to read. A base is a row of 40 numbers, x
 * and y in turn for the mouth points 48 to 67.
 */
#include "zvl/recognizer/internal/features/face/action_units_tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace zvl::features;

// Returns the smallest and largest entry. The search starts from m[0][0], so the table needs at
// least one row and one column.
template <std::size_t N, std::size_t R>
std::pair<float, float> extremes(const std::array<std::array<float, N>, R>& m)
{
    float lo = m[0][0], hi = m[0][0];
    for (const auto& row : m)
        for (float v : row) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    return {lo, hi};
}

TEST(action_units_tables, weights_stay_within_the_trained_ranges)
{
    struct range_case {
        const char* model;
        std::pair<float, float> got;
        float lo, hi;
    };
    const range_case cases[] = {{"brow", extremes(au_brow_weights), -0.043f, 0.061f},
                                {"jaw and nose", extremes(au_jaw_nose_weights), -0.103f, 0.173f},
                                {"lips", extremes(au_lip_weights), -0.103f, 0.096f}};
    for (const range_case& c : cases) {
        EXPECT_GE(c.got.first, c.lo) << c.model;
        EXPECT_LE(c.got.second, c.hi) << c.model;
    }
}

TEST(action_units_tables, jaw_bases_move_the_lower_lip_and_mirror_sideways)
{
    const auto& open = au_jaw_bases[2];
    // Point 48 is stored first, so point 66 has its x at index 36 and its y at 37.
    auto x = [](const std::array<float, 40>& b, int point) { return b[static_cast<std::size_t>(2 * (point - 48))]; };
    auto y = [](const std::array<float, 40>& b, int point) {
        return b[static_cast<std::size_t>(2 * (point - 48) + 1)];
    };
    // Points 49 to 53 must stay almost still, while the corners 48 and 54 move by 7.49 and point
    // 66 by the most.
    for (int p = 49; p <= 53; ++p) {
        EXPECT_LT(std::abs(x(open, p)), 1.0f) << p;
        EXPECT_LT(std::abs(y(open, p)), 1.0f) << p;
    }
    EXPECT_FLOAT_EQ(y(open, 48), -7.49f);
    EXPECT_FLOAT_EQ(y(open, 54), -7.49f);
    EXPECT_EQ(x(open, 66), 0.0f);
    EXPECT_FLOAT_EQ(y(open, 66), -20.4231f);
    float lowest = 0;
    for (int p = 48; p <= 67; ++p)
        lowest = std::min(lowest, y(open, p));
    EXPECT_FLOAT_EQ(lowest, -20.4231f);
    float largest = 0;
    for (std::size_t i = 0; i < 40; ++i) {
        // The first two bases must be exact negatives, so one sideways movement is the other
        // reversed.
        EXPECT_EQ(au_jaw_bases[0][i], -au_jaw_bases[1][i]) << i;
        largest = std::max(largest, std::abs(au_jaw_bases[0][i]));
    }
    EXPECT_LE(largest, 7.775f);
    EXPECT_FLOAT_EQ(largest, 7.775f);
}

TEST(action_units_tables, projections_read_their_own_bases_as_one)
{
    auto check = [](const auto& weights, const auto& bases, const char* model) {
        for (std::size_t i = 0; i < weights.size(); ++i)
            for (std::size_t k = 0; k < bases.size(); ++k) {
                // The dot product of row i with base k must be 1 when they match and 0 otherwise,
                // so that each weight responds to its own base alone.
                double s = 0;
                for (std::size_t j = 0; j < 40; ++j)
                    s += double(weights[i][j]) * bases[k][j];
                EXPECT_NEAR(s, i == k ? 1.0 : 0.0, 1e-3) << model << " row " << i << " base " << k;
            }
    };
    check(au_mouth_shape_projection, au_mouth_shape_bases, "mouth shapes");
    check(au_lip_weights, au_lip_bases, "lips");
    // Mouth close reads 1 when the lower lip stays up by a full jaw opening.
    double s = 0;
    // Odd j are y values. Only those below -10 are taken, with the sign turned: point 66 adds its
    // weight times 20.4231, the corners at -7.49 add nothing.
    for (std::size_t j = 0; j < 40; ++j)
        s += double(au_mouth_close_projection[j]) *
             (j % 2 == 1 && au_jaw_bases[2][j] < -10.0f ? -au_jaw_bases[2][j] : 0.0);
    EXPECT_GT(s, 0.5);
}

} // namespace
