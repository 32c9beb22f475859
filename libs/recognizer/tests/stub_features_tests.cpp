// Stub features run like any feature and publish nothing, except the
// hand-skeleton stub's empty result.

#include "recognizer_test_support.hpp"

#include <zvl/types/frame_results.hpp>

#include <gtest/gtest.h>

namespace {

using recognizer_test::fid;
using recognizer_test::frame_with_image;
using skelet_pool = zvl::event_pool<zvl::hand_skelet_result>;

// Every test gets its own recognizer, but the result pool is static and shared, so a frame kept
// alive beyond its test would disturb the counts of the next.
class stub_features : public ::testing::Test {
protected:
    // Synchronous mode lets a test read the events as soon as process() returns, without waiting.
    std::shared_ptr<zvl::interfaces::recognizer> recognizer =
        zvl::interfaces::recognizer::create(zvl::interfaces::recognizer_mode::synchronous);

    std::shared_ptr<zvl::frame_data> processed_frame(std::uint64_t number)
    {
        auto frame = std::make_shared<zvl::frame_data>(frame_with_image(number));
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
        // compile in a function that returns one.
        EXPECT_TRUE(recognizer->process(frame));
        return frame;
    }
};

TEST_F(stub_features, hand_skelet_publishes_one_empty_result_per_frame)
{
    recognizer->set_features({fid::hand_skelet});
    const auto free_before = skelet_pool::free_count();
    auto frame = processed_frame(1);
    // The frame is still alive here and holds its result, so exactly one slot is missing.
    EXPECT_EQ(skelet_pool::free_count(), free_before - 1);
    const auto* result = frame->find_event<zvl::hand_skelet_result>();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->basis_transform, zvl::transformation());
    EXPECT_EQ(result->camera_transform, zvl::transformation());
    EXPECT_EQ(result->full_roi, zvl::pixel_rect{});
    for (float joint : result->joints)
        EXPECT_EQ(joint, 0.f);
}

TEST_F(stub_features, other_stubs_publish_nothing)
{
    recognizer->set_features({fid::watch, fid::body, fid::pose_estimation});
    const auto free_before = skelet_pool::free_count();
    auto frame = processed_frame(1);
    // Checked while the frame lives: a result held by it would still occupy a slot.
    EXPECT_EQ(skelet_pool::free_count(), free_before);
    EXPECT_EQ(frame->find_event<zvl::hand_skelet_result>(), nullptr);
    // The image put in beforehand has to survive the stubs.
    EXPECT_EQ(frame->get_event<zvl::full_image_t>().get_width(), 2);
}

TEST_F(stub_features, ring_and_hand_gestures_bring_the_hand_skeleton_result)
{
    // Each feature is set alone, without hand_skelet, so the result shows that it was brought in
    // as a dependency.
    for (fid id : {fid::ring, fid::hand_gestures}) {
        recognizer->set_features({id});
        auto frame = processed_frame(2);
        EXPECT_NE(frame->find_event<zvl::hand_skelet_result>(), nullptr);
    }
}

TEST_F(stub_features, the_seventh_live_result_comes_from_the_heap_and_six_return_to_the_pool)
{
    recognizer->set_features({fid::hand_skelet});
    // The numbers below are absolute, so the test cannot go on unless all six slots start free.
    ASSERT_EQ(skelet_pool::free_count(), 6u);
    std::vector<std::shared_ptr<zvl::frame_data>> frames;
    // Keeping every frame in the vector keeps its result alive. Frames dropped in the loop would
    // give their slots back, and the pool would never run out.
    for (std::uint64_t n = 1; n <= 7; ++n)
        frames.push_back(processed_frame(n));
    EXPECT_EQ(skelet_pool::free_count(), 0u);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_GE(skelet_pool::slot_of(frames[i]->find_event<zvl::hand_skelet_result>()), 0);
    // slot_of gives -1 for an object outside the pool, so the seventh result exists but takes no
    // slot.
    EXPECT_EQ(skelet_pool::slot_of(frames[6]->find_event<zvl::hand_skelet_result>()), -1);
    frames.clear();
    // Six and not seven: releasing the heap result adds nothing to the pool.
    EXPECT_EQ(skelet_pool::free_count(), 6u);
}

} // namespace
