// The 68 landmarks of the classic layout turned into the face tracker's
// host record: landmarks and mask as given, and each brow's points from its
// outer end to its inner end on both sides, whatever way the face turns.

#include "face_tracker_test_support.hpp"

#include <zvl/test_support/face_landmarks.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using namespace face_tracker_test;

struct point {
    float x, y;
};

point at(const std::vector<float>& v, int i)
{
    // Coordinates are interleaved, so point i occupies floats 2i and 2i + 1.
    return {v[static_cast<std::size_t>(2 * i)], v[static_cast<std::size_t>(2 * i + 1)]};
}

float distance(point a, point b) { return std::hypot(a.x - b.x, a.y - b.y); }

point mouth_centre(const std::vector<float>& landmarks)
{
    point m{0, 0};
    // Landmarks 48 to 67 are the 20 mouth points, hence the division by 20.
    for (int i = 48; i < 68; ++i) {
        m.x += at(landmarks, i).x / 20.0f;
        m.y += at(landmarks, i).y / 20.0f;
    }
    return m;
}

TEST(face_landmarks_conversion, brows_run_outer_to_inner_with_the_upper_edge_first)
{
    struct placement {
        const char* name;
        float roll;
        bool mirrored;
    };
    const placement placements[] = {
        {"upright", 0.0f, false},
        {"turned a quarter", std::numbers::pi_v<float> / 2, false},
        {"upside down", std::numbers::pi_v<float>, false},
        {"mirrored", 0.0f, true},
    };
    // Brow point pair k of brow b and the 68-point landmark it straddles.
    const int stations[2][5] = {{17, 18, 19, 20, 21}, {26, 25, 24, 23, 22}};
    for (const auto& p : placements) {
        SCOPED_TRACE(p.name);
        std::vector<float> landmarks = landmarks_at(pose{0, 0, p.roll, 0, 0, 1.0f, {}});
        // Mirroring x after the projection reverses the handedness of the face without renumbering
        // the landmarks, which no rotation could do.
        if (p.mirrored)
            for (std::size_t i = 0; i < landmarks.size(); i += 2)
                landmarks[i] = static_cast<float>(frame_width) - landmarks[i];
        const zvl::interfaces::external_face face = zvl::test::external_face_of(landmarks);
        EXPECT_EQ(face.landmarks, landmarks);
        EXPECT_EQ(face.landmarks_mask, std::vector<bool>(68, true));
        // Two brows of five stations with two points each: 20 points, 40 floats.
        ASSERT_EQ(face.landmarks_brows.size(), 40u);
        const float thickness = inter_ocular_distance(landmarks) / 14.0f;
        const point mouth = mouth_centre(landmarks);
        for (int b = 0; b < 2; ++b)
            for (int k = 0; k < 5; ++k) {
                SCOPED_TRACE(testing::Message() << "brow " << b << " station " << k);
                // Brow 1, station 2 gives points 14 and 15, the upper edge first.
                const point upper = at(face.landmarks_brows, 10 * b + 2 * k);
                const point lower = at(face.landmarks_brows, 10 * b + 2 * k + 1);
                const point landmark = at(landmarks, stations[b][k]);
                EXPECT_NEAR((upper.x + lower.x) / 2, landmark.x, 1e-3f);
                EXPECT_NEAR((upper.y + lower.y) / 2, landmark.y, 1e-3f);
                // At the outer end both points coincide, so there is no upper or lower edge to
                // tell apart.
                EXPECT_NEAR(distance(upper, lower), k == 0 ? 0.0f : thickness, 1e-3f);
                if (k > 0) {
                    // Distance from the mouth defines the upper edge, because comparing y would
                    // fail for the turned and upside-down faces.
                    EXPECT_GT(distance(upper, mouth), distance(lower, mouth));
                }
            }
    }
}

TEST(face_landmarks_conversion, refuses_anything_but_68_points)
{
    // The accepted length is 136 floats. These are none at all, one point too few, one float too
    // many and two whole faces.
    for (std::size_t size : {0u, 134u, 137u, 272u})
        EXPECT_THROW(zvl::test::brow_points_of(std::vector<float>(size, 1.0f)), std::invalid_argument) << size;
}

} // namespace
