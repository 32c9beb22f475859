/*
 * Exercises the queue-backed scheduler through async::spawn, and the inline scheduler at the end.
 * The tests check that work runs off the calling thread and in parallel, that wait_idle and
 * destruction both wait for outstanding tasks, and that work arriving after the stop is cancelled.
 * Most tests build their own queue, and the counters the tasks capture by reference are declared
 * so that they outlive those tasks.
 */
#include "zvl/utils/gcd_scheduler.hpp"
#include "zvl/platform/async.hpp"

#include <gtest/gtest.h>
#include "zvl/test_support/eventually.hpp"

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace async = zvl::async;
using namespace std::chrono_literals;

namespace {

using zvl::test::eventually;

TEST(gcd_scheduler, runs_tasks_on_worker_threads_and_continuations_in_order)
{
    zvl::i_task_scheduler& queue = zvl::gcd_scheduler::instance();
    EXPECT_EQ(&queue, &zvl::gcd_scheduler::instance());
    auto caller = std::this_thread::get_id();
    auto t =
        async::spawn(queue, [] { return std::this_thread::get_id(); }).then(queue, [caller](std::thread::id first) {
            return first != caller && std::this_thread::get_id() != caller;
        });
    EXPECT_TRUE(t.get());
}

TEST(gcd_scheduler, tasks_scheduled_back_to_back_run_in_parallel)
{
    zvl::gcd_scheduler queue;
    std::atomic<int> arrived{0};
    std::atomic<int> met{0};
    for (int i = 0; i < 2; ++i)
        async::spawn(queue, [&] {
            ++arrived;
            // Each task stays until it has seen the other arrive. Run one after the other, the
            // first could never see a count of 2, so met would stay below 2.
            if (eventually([&] { return arrived.load() == 2; }))
                ++met;
        });
    queue.wait_idle();
    EXPECT_EQ(met.load(), 2);
}

TEST(gcd_scheduler, wait_idle_covers_tasks_that_running_tasks_schedule)
{
    zvl::gcd_scheduler queue;
    std::atomic<int> ran{0};
    for (int i = 0; i < 20; ++i)
        async::spawn(queue, [&] {
            // The pause makes it likely that wait_idle is already waiting when the inner tasks are
            // added. The total is 20 outer and 20 inner increments, 40.
            std::this_thread::sleep_for(200us);
            async::spawn(queue, [&] { ++ran; });
            ++ran;
        });
    queue.wait_idle();
    EXPECT_EQ(ran.load(), 40);
}

// A task that schedules more work once the queue's destruction has begun:
// that work never runs, and its continuation sees the cancellation.
TEST(gcd_scheduler, a_task_scheduled_after_the_stop_never_runs_and_its_continuation_sees_cancellation)
{
    auto queue = std::make_unique<zvl::gcd_scheduler>();
    // Tasks use the raw pointer because reset() empties the unique_ptr before it destroys the
    // scheduler.
    auto* q = queue.get();
    std::atomic<bool> late_ran{false};
    std::atomic<bool> saw_not_executed{false};
    std::atomic<bool> saw_stop{false};
    auto first = async::spawn(*q, [&, q] {
        // Holds the task until the stop is visible, so that late is certain to be scheduled after
        // it.
        saw_stop = eventually([&] { return q->stopped(); });
        auto late = async::spawn(*q, [&] { late_ran = true; });
        // The continuation runs inline because the stopping queue wouldn't run it either. It takes
        // the task itself, not its result, so that get() can throw the cancellation where it can
        // be caught.
        std::move(late).then(async::inline_scheduler(), [&](async::task<void> pred) {
            try {
                pred.get();
            } catch (const async::task_not_executed&) {
                saw_not_executed = true;
            }
        });
    });
    queue.reset(); // waits for `first`, which schedules during the stop
    EXPECT_TRUE(saw_stop.load());
    EXPECT_FALSE(late_ran.load());
    EXPECT_TRUE(saw_not_executed.load());
    EXPECT_NO_THROW(first.get());
}

TEST(gcd_scheduler, destruction_waits_for_dispatched_tasks)
{
    // Declared outside the block so that it outlives the queue, whose destructor is what the test
    // relies on to wait.
    std::atomic<int> done{0};
    {
        zvl::gcd_scheduler queue;
        for (int i = 0; i < 32; ++i)
            async::spawn(queue, [&] {
                std::this_thread::sleep_for(1ms);
                ++done;
            });
    }
    EXPECT_EQ(done.load(), 32);
}

// A task on the queue that waits for a task it spawned on the queue (a
// load waiting for a decode) finishes even when every worker waits so and
// more such tasks wait in the queue.
TEST(gcd_scheduler, tasks_waiting_for_tasks_queued_behind_them_all_finish)
{
    zvl::gcd_scheduler queue;
    const unsigned workers = zvl::platform::dispatch_queue::hardware_threads();
    const unsigned loads = workers + 2;
    std::latch all_workers_busy(workers);
    std::atomic<unsigned> started{0};
    std::atomic<unsigned> decoded{0};
    std::vector<async::task<int>> waiting;
    for (unsigned i = 0; i < loads; ++i)
        waiting.push_back(async::spawn(queue, [&] {
            // The first tasks, as many as there are workers, meet at the latch, so the workers are
            // all occupied before any decode is queued. The two extra loads must skip it: arriving
            // at a latch already at zero is undefined behaviour.
            if (started++ < workers)
                all_workers_busy.arrive_and_wait();
            auto decode = async::spawn(queue, [&] {
                              ++decoded;
                              return 7;
                          }).share();
            // If this wait merely blocked its worker, no thread would be left for the decodes and
            // the test would hang.
            return decode.get() + 1;
        }));
    for (auto& t : waiting)
        EXPECT_EQ(t.get(), 8);
    EXPECT_EQ(decoded.load(), loads);
}

TEST(inline_scheduler, runs_the_task_inside_schedule)
{
    zvl::inline_scheduler inl;
    zvl::i_task_scheduler& sched = inl;
    auto t = async::spawn(sched, [] { return std::this_thread::get_id(); });
    // Ready straight after spawn, with the caller's own thread id as the result, so nothing was
    // handed to another thread.
    EXPECT_TRUE(t.ready());
    EXPECT_EQ(t.get(), std::this_thread::get_id());
}

} // namespace
