// Two recognizers tracking different faces at the same time on the shared
// task queue give exactly what each gives alone: the face tracker keeps no
// state shared between instances.

#include "face_tracker_test_support.hpp"

#include <zvl/recognizer/recognizer.hpp>
#include <zvl/types/zor_recognition_result.hpp>
#include <zvl/utils/utility_manager.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace face_tracker_test;

using fitted_stream = std::vector<std::vector<float>>;

// A head turning slowly; every frame carries the host's landmarks.
fitted_stream track_stream(const pose& start, float step)
{
    zvl::recognizer::impl engine(zvl::interfaces::recognizer_mode::asynchronous);
    engine.set_use_future_filter(false);
    engine.set_features({zvl::interfaces::recognizer::get_feature_id(zvl::interfaces::feature_id::zor)});
    fitted_stream out;
    for (int n = 0; n < 12; ++n) {
        pose head = start;
        // The offset is taken from the start pose on each pass, not accumulated: with a start yaw
        // of -0.2 and step 0.02, frame 11 has ry = -0.2 + 0.22 = 0.02 and tx lowered by 0.11.
        head.ry += step * static_cast<float>(n);
        head.tx -= 0.5f * step * static_cast<float>(n);
        zvl::frame_data frame;
        frame.add_full_img(camera_image());
        frame.add_external_faces(0, {external_face_at(landmarks_at(head))});
        EXPECT_TRUE(engine.process(frame));
        const auto* result = frame.find_event<zvl::zor_recognition_result>();
        // Stopping early leaves a short stream, which the caller's size checks or comparisons then
        // report.
        if (!result)
            break;
        // Copied out because the result belongs to the frame, which ends with this iteration. Two
        // entries per frame make 24 for 12 frames.
        out.push_back(result->faces[0].latents);
        out.push_back(result->faces[0].vertices);
    }
    engine.stop();
    return out;
}

TEST(face_tracker_concurrency, two_recognizers_at_once_match_each_alone)
{
    // Held until the test ends, so it outlives every engine, including those on the joined
    // threads.
    auto utilities = zvl::utility_manager::initialize({ZVL_SOURCE_RESOURCES_DIR}, zvl::severity_level::warning);
    const pose first{0.1f, -0.2f, 0.0f, 0.2f, 0.0f, 1.0f, {}};
    const pose second{-0.1f, 0.25f, 0.1f, -0.3f, 0.1f, 1.3f, {}};
    const fitted_stream first_alone = track_stream(first, 0.02f);
    const fitted_stream second_alone = track_stream(second, -0.03f);
    // Without these checks, runs that all produced nothing would compare equal and pass.
    ASSERT_EQ(first_alone.size(), 24u);
    ASSERT_EQ(second_alone.size(), 24u);

    for (int round = 0; round < 3; ++round) {
        fitted_stream first_together, second_together;
        // Each thread writes only its own stream, and both are joined before either is read.
        std::thread a([&] { first_together = track_stream(first, 0.02f); });
        std::thread b([&] { second_together = track_stream(second, -0.03f); });
        a.join();
        b.join();
        // Floats are compared exactly, with no tolerance.
        EXPECT_EQ(first_together, first_alone) << "round " << round;
        EXPECT_EQ(second_together, second_alone) << "round " << round;
    }
}

} // namespace
