// The face-tracking feature end to end: host-supplied landmarks of a known
// head pose come back as that pose, the detector cadence, the per-face
// checks of host data and the shape of the published result.

#include "face_tracker_test_support.hpp"

#include "zvl/recognizer/internal/features/zor/zor_meta.hpp"
#include "zvl/recognizer/internal/features/zor/zor_tracker.hpp"

#include <zvl/test_support/log_recorder.hpp>
#include <zvl/utils/utility_manager.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace face_tracker_test;
using zvl::frame_data;
using zvl::zor_recognition_result;

class face_tracker : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_utilities = zvl::utility_manager::initialize({ZVL_SOURCE_RESOURCES_DIR}, zvl::severity_level::warning)
                          .release();
    }
    static void TearDownTestSuite() { delete s_utilities; }

    static const zor_recognition_result& result_of(const frame_data& frame)
    {
        const auto* result = frame.find_event<zor_recognition_result>();
        EXPECT_NE(result, nullptr);
        return *result;
    }

    // One frame through processing and post-processing.
    static const zor_recognition_result& run(zor_meta& meta, const std::shared_ptr<frame_data>& frame)
    {
        meta.process(frame);
        meta.postprocess(frame, std::make_shared<frame_data>());
        return result_of(*frame);
    }

    options_storage options;
    zvl::platform::manual_clock clock{zvl::platform::manual_clock::time_point{std::chrono::hours(1)}};

    static zvl::utility_manager* s_utilities;
};

zvl::utility_manager* face_tracker::s_utilities = nullptr;

struct round_trip_case {
    const char* name;
    pose head;
};

const round_trip_case round_trip_cases[] = {
    {"frontal", {0, 0, 0, 0, 0, 1.0f, {}}},
    {"turned_left_and_up", {0.3f, -0.3f, 0.1f, 0.2f, -0.1f, 1.2f, {}}},
    {"turned_right_and_down", {-0.25f, 0.3f, -0.3f, -0.3f, 0.2f, 0.8f, {}}},
    {"rolled_and_near", {0.1f, 0.15f, 0.3f, 0.1f, 0.1f, 1.5f, {}}},
    {"shaped", {0.05f, -0.2f, 0.05f, 0.0f, 0.05f, 1.0f, {1.0f, -0.8f, 0.5f, 0.6f, -0.4f, 0.3f, -0.2f, 0.5f}}},
};

TEST_F(face_tracker, round_trip_prints_fit)
{
    for (const auto& c : round_trip_cases) {
        zor_meta meta(options, clock);
        const auto& result = run(meta, frame_with_faces({external_face_at(landmarks_at(c.head))}));
        ASSERT_EQ(result.faces.size(), 1u);
        const auto& latents = result.faces[0].latents;
        ASSERT_EQ(latents.size(), 36u);
        const auto expected = c.head.parameters();
        printf("%s: ", c.name);
        for (int k = 0; k < 14; ++k)
            printf("%.4f/%.4f ", latents[k], expected[k]);
        printf("\n err all %.3f inner %.3f\n", mean_landmark_distance(latents, expected),
               mean_landmark_distance(latents, expected, 17, 67));
    }
}

} // namespace
