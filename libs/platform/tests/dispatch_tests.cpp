#include "zvl/platform/dispatch.hpp"

#include <gtest/gtest.h>
#include "zvl/test_support/eventually.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

using zvl::platform::dispatch_group;
using zvl::platform::dispatch_queue;
using namespace std::chrono_literals;

namespace {

using zvl::test::eventually;

TEST(dispatch_queue, blocks_queued_back_to_back_run_at_the_same_time)
{
    dispatch_queue queue("test", 2);
    std::atomic<int> arrived{0};
    std::atomic<int> met{0};
    for (int i = 0; i < 2; ++i)
        queue.async([&] {
            ++arrived;
            if (eventually([&] { return arrived.load() == 2; }))
                ++met;
        });
    EXPECT_TRUE(eventually([&] { return met.load() == 2; }));
}

TEST(dispatch_queue, destruction_drains_blocks_also_those_queued_meanwhile)
{
    std::atomic<int> ran{0};
    {
        dispatch_queue queue("test", 3);
        for (int i = 0; i < 100; ++i)
            queue.async([&ran, &queue] {
                ++ran;
                queue.async([&ran] { ++ran; });
            });
    }
    EXPECT_EQ(ran.load(), 200);
}

TEST(dispatch_queue, zero_threads_means_one_per_hardware_thread)
{
    dispatch_queue queue("test");
    EXPECT_EQ(queue.thread_count(), dispatch_queue::hardware_threads());
    EXPECT_EQ(queue.label(), "test");
}

TEST(dispatch_group, wait_returns_when_work_in_flight_is_done)
{
    dispatch_group group;
    group.wait(); // nothing in flight: returns at once
    dispatch_queue queue("test", 4);
    std::atomic<int> done{0};
    for (int i = 0; i < 50; ++i) {
        group.enter();
        queue.async([&] {
            std::this_thread::sleep_for(100us);
            ++done;
            group.leave();
        });
    }
    group.wait();
    EXPECT_EQ(done.load(), 50);
}

} // namespace
