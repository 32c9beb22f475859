// The frame queue under the recognizer's buffers: frames leave in the order
// they came, by exchange, also once the queue has had to grow.

#include "recognizer_test_support.hpp"

#include <zvl/recognizer/frame_buffer.hpp>

#include <gtest/gtest.h>

namespace {

using namespace recognizer_test;

TEST(swapable_queue, frames_leave_in_order_by_exchange_across_growth_and_wrap_around)
{
    zvl::swapable_queue queue;
    std::uint64_t next_in = 1, next_out = 1;
    // Interleaved pushes and pops move the ring's start; the bursts of six
    // make it grow while it wraps.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 6; ++i) {
            frame_data frame = frame_with_image(next_in++);
            add_value<seen_event>(frame, frame.frame_number);
            queue.push_back(frame);
            // The caller keeps an empty frame with default scalars.
            EXPECT_EQ(frame.find_event<zvl::full_image_t>(), nullptr);
            EXPECT_EQ(frame.frame_number, 0u);
        }
        for (int i = 0; i < 5; ++i) {
            frame_data out = frame_with_image(999);
            queue.pop_front(out);
            EXPECT_EQ(out.frame_number, next_out);
            EXPECT_EQ(value_of<seen_event>(out), next_out);
            ++next_out;
        }
    }
    EXPECT_EQ(queue.size(), 3u);
    queue.pop_front();
    EXPECT_EQ(queue.size(), 2u);
    frame_data out;
    queue.pop_front(out);
    EXPECT_EQ(out.frame_number, next_out + 1);
    queue.clear();
    EXPECT_EQ(queue.size(), 0u);
    // A slot reused after clear starts empty.
    frame_data again = frame_with_image(50);
    queue.push_back(again);
    frame_data last;
    queue.pop_front(last);
    EXPECT_EQ(last.frame_number, 50u);
    EXPECT_EQ(last.find_event<seen_event>(), nullptr);
}

} // namespace
