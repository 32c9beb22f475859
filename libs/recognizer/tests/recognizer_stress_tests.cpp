// One thread pushes and another pops a few thousand frames: every frame is
// delivered once, in order, or dropped by the bounded buffers; none leaks.

#include "recognizer_test_support.hpp"

#include <zvl/utils/gcd_scheduler.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using namespace recognizer_test;
using mode = zvl::interfaces::recognizer_mode;

constexpr std::uint64_t frame_count = 3000;

// Counts, per frame number, how often the frame's marker event was destroyed.
struct frame_ledger {
    std::vector<std::atomic<int>> destroyed = std::vector<std::atomic<int>>(frame_count + 1);
    std::atomic<int> live{0};
};

class marker_event : public zvl::base_event<marker_event, 6> {
public:
    marker_event(frame_ledger& ledger, std::uint64_t number) : ledger(ledger), number(number) { ++ledger.live; }
    ~marker_event() override
    {
        ++ledger.destroyed[number];
        --ledger.live;
    }

    frame_ledger& ledger;
    std::uint64_t number;
};

struct stress_case {
    const char* name;
    mode engine_mode;
    bool use_future;
};

class recognizer_stress : public ::testing::TestWithParam<stress_case> {};

TEST_P(recognizer_stress, frames_are_delivered_once_in_order_or_dropped_and_none_leaks)
{
    frame_ledger ledger;
    journal log;
    std::vector<std::uint64_t> delivered;
    {
        zvl::recognizer::impl engine(GetParam().engine_mode);
        engine.set_use_future_filter(GetParam().use_future);
        auto recorder = std::make_shared<recording_feature>("Recorder", own_id<20>(), log);
        engine.add_feature(recorder, {fid::hand_skelet});
        engine.set_features({recorder->get_id()});

        std::atomic<bool> pushing{true};
        std::thread producer([&] {
            for (std::uint64_t n = 1; n <= frame_count; ++n) {
                frame_data frame = frame_with_image(n);
                frame.add_event(zvl::allocate_unique<marker_event>(zvl::event_pool<marker_event>{}, ledger, n));
                engine.push_frame_data(frame);
                // A camera's pace, give or take: chains keep up with some
                // frames and the buffers drop others.
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            pushing = false;
        });
        std::thread consumer([&] {
            bool last_round = false;
            while (true) {
                frame_data frame;
                if (engine.pop_frame_data(frame)) {
                    // A frame that went through the whole chain carries its
                    // marker and the results of both features. (The first
                    // frame of future processing is only a copy of the
                    // first image.)
                    if (const auto* marker = frame.find_event<marker_event>()) {
                        delivered.push_back(frame.frame_number);
                        EXPECT_EQ(marker->number, frame.frame_number);
                        EXPECT_EQ(value_of<seen_event>(frame), frame.frame_number);
                        EXPECT_NE(frame.find_event<zvl::hand_skelet_result>(), nullptr);
                    }
                    continue;
                }
                if (last_round)
                    break;
                last_round = !pushing;
                std::this_thread::yield();
            }
        });
        producer.join();
        consumer.join();
        engine.stop();
        EXPECT_EQ(ledger.live, 0);
    }
    zvl::gcd_scheduler::instance().wait_idle();

    ASSERT_FALSE(delivered.empty());
    for (std::size_t i = 1; i < delivered.size(); ++i)
        ASSERT_LT(delivered[i - 1], delivered[i]) << "at " << i;
    for (std::uint64_t n = 1; n <= frame_count; ++n)
        ASSERT_EQ(ledger.destroyed[n], 1) << "frame " << n;
    EXPECT_EQ(ledger.live, 0);
}

INSTANTIATE_TEST_SUITE_P(table, recognizer_stress,
                         ::testing::Values(stress_case{"asynchronous", mode::asynchronous, false},
                                           stress_case{"asynchronous_future", mode::asynchronous, true},
                                           stress_case{"synchronous", mode::synchronous, false},
                                           stress_case{"synchronous_future", mode::synchronous, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
