#include "zvl/platform/dispatch.hpp"

#include <gtest/gtest.h>
#include "zvl/test_support/eventually.hpp"

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using zvl::platform::dispatch_group;
using zvl::platform::dispatch_queue;
using zvl::platform::dispatch_work;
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

// Caller-owned work for the tests: counts its runs and meets the others at
// `arrived`, then queues itself again `again` times.
struct counted_work : dispatch_work {
    counted_work() : dispatch_work(run) {}

    static void run(dispatch_work& w) noexcept
    {
        auto& self = static_cast<counted_work&>(w);
        ++self.runs;
        if (self.arrived != nullptr) {
            ++*self.arrived;
            if (eventually([&] { return self.arrived->load() == self.meet; }))
                ++*self.met;
        }
        if (self.again > 0) {
            --self.again;
            dispatch_work* me = &self;
            self.queue->async(std::span(&me, 1), self.group);
        }
    }

    std::atomic<int> runs{0};
    std::atomic<int>* arrived = nullptr;
    std::atomic<int>* met = nullptr;
    int meet = 0;
    int again = 0;
    dispatch_queue* queue = nullptr;
    dispatch_group* group = nullptr;
};

TEST(dispatch_queue, a_burst_of_work_wakes_as_many_workers_as_it_needs)
{
    // Each item waits until all four have started: only a queue that brings
    // a worker per item lets them meet.
    std::atomic<int> arrived{0};
    std::atomic<int> met{0};
    std::vector<counted_work> items(4);
    // Declared last, so its workers are joined before the items go.
    dispatch_queue queue("test", 4);
    std::vector<dispatch_work*> batch;
    for (auto& item : items) {
        item.arrived = &arrived;
        item.met = &met;
        item.meet = 4;
        batch.push_back(&item);
    }
    queue.async(batch);
    EXPECT_TRUE(eventually([&] { return met.load() == 4; }));
}

TEST(dispatch_queue, work_runs_once_per_dispatch_and_leaves_its_group)
{
    dispatch_group group;
    std::vector<counted_work> items(20);
    {
        dispatch_queue queue("test", 3);
        std::vector<dispatch_work*> batch;
        for (std::size_t i = 0; i < items.size(); ++i) {
            items[i].queue = &queue;
            items[i].group = &group;
            items[i].again = int(i % 3);
            batch.push_back(&items[i]);
        }
        // One enter per run, the runs queued by the items themselves too.
        group.enter(20 + 19);
        queue.async(batch, &group);
        group.wait();
        // A block queued behind the work still runs, and so does work
        // queued while the queue drains at its destruction.
        for (auto& item : items)
            item.again = 0;
        queue.async([&] {
            dispatch_work* first = &items[0];
            queue.async(std::span(&first, 1));
        });
    }
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i].runs.load(), int(i % 3) + 1 + (i == 0 ? 1 : 0)) << i;
}

// Work whose run is recorded with the thread that ran it.
struct tagged_work : dispatch_work {
    tagged_work() : dispatch_work(run) {}

    static void run(dispatch_work& w) noexcept
    {
        auto& self = static_cast<tagged_work&>(w);
        self.thread = std::this_thread::get_id();
        self.ran.store(true);
    }

    static bool is(const dispatch_work& w, const void* item) noexcept { return &w == item; }

    std::atomic<bool> ran{false};
    std::thread::id thread;
};

// The only worker waits for work queued behind it: it runs that work
// itself, and only that; the rest waits for the worker as usual.
TEST(dispatch_queue, a_worker_helping_runs_the_matching_work_queued_behind_it_and_nothing_else)
{
    tagged_work awaited;
    tagged_work other;
    dispatch_group group;
    std::atomic<bool> helper_done{false};
    std::atomic<bool> other_ran_while_helping{true};
    std::thread::id worker;
    std::latch helping(1);
    {
        dispatch_queue queue("test", 1);
        queue.async([&] {
            worker = std::this_thread::get_id();
            EXPECT_TRUE(queue.runs_here());
            helping.count_down();
            queue.help_until(&tagged_work::is,
                             [](const void* item) noexcept {
                                 return static_cast<const tagged_work*>(item)->ran.load();
                             },
                             &awaited);
            other_ran_while_helping = other.ran.load();
            helper_done = true;
        });
        helping.wait();
        EXPECT_FALSE(queue.runs_here());
        dispatch_work* items[] = {&other, &awaited};
        group.enter(2);
        queue.async(items, &group);
        group.wait();
    }
    EXPECT_TRUE(helper_done.load());
    EXPECT_FALSE(other_ran_while_helping.load());
    EXPECT_EQ(awaited.thread, worker);
    EXPECT_TRUE(other.ran.load());
}

} // namespace
