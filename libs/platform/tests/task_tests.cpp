/*
 * Exercises the task library through its public calls: spawning, continuations, event tasks,
 * joins, cancellation and the schedulers. Tests that need a fixed order use the inline scheduler,
 * which runs work inside the call that schedules it, or the fifo scheduler, which holds work until
 * drained. Pools and extra threads serve the tests about waiting and concurrency. Many bodies
 * capture test locals by reference, so their tasks must be finished or cancelled before those
 * locals go out of scope.
 */
#include "zvl/platform/async.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace async = zvl::async;
using namespace std::chrono_literals;

namespace {

struct boom : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The text of the exception a task holds, or "" when it completed.
template <class Task>
std::string failure_of(const Task& t)
{
    // Goes through wait(), not get(), so the task keeps its result and both task kinds can be
    // passed by const reference.
    try {
        t.wait();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Records the order in which steps run, from any thread.
struct journal {
    std::mutex mutex;
    std::vector<std::string> steps;
    void add(std::string step)
    {
        std::lock_guard lock(mutex);
        steps.push_back(std::move(step));
    }
};

TEST(task, continuations_run_in_order_and_pass_values)
{
    journal j;
    auto& pool = async::default_scheduler();
    auto result = async::spawn(pool,
                               [&] {
                                   j.add("a");
                                   return 20;
                               })
                      .then(pool,
                            [&](int v) {
                                j.add("b");
                                return v + 1;
                            })
                      .then(async::inline_scheduler(), [&](int v) {
                          j.add("c");
                          return std::to_string(v * 2);
                      });
    // The first body gives 20, the second 21, and the third turns 21 * 2 into text.
    EXPECT_EQ(result.get(), "42");
    // Read without the lock: get() returned only after the last step, so nothing can still be
    // adding.
    EXPECT_EQ(j.steps, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(task, every_continuation_of_a_shared_task_runs_after_it_and_sees_its_value)
{
    async::event_task<int> ev;
    // An event's task is shared, so then() leaves it usable: four continuations hang on one state,
    // and it can still be read at the end.
    auto shared = ev.get_task();
    std::vector<async::task<int>> conts;
    for (int i = 0; i < 4; ++i)
        conts.push_back(shared.then(async::default_scheduler(), [i](const int& v) { return v * 10 + i; }));
    // Nothing is handed to the pool before the event is set, so this cannot race with the workers.
    for (auto& c : conts)
        EXPECT_FALSE(c.ready());
    ev.set(7);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(conts[i].get(), 70 + i);
    EXPECT_EQ(shared.get(), 7);
}

TEST(task, a_failure_skips_value_continuations_and_travels_to_the_end)
{
    int bodies_run = 0;
    auto& inl = async::inline_scheduler();
    // With the inline scheduler the whole chain has run by the time last is assigned, so the
    // checks below need no waiting.
    auto last = async::spawn(inl, []() -> int { throw boom("first stage failed"); })
                    .then(inl,
                          [&](int) {
                              ++bodies_run;
                              return 1;
                          })
                    .then(inl, [&](int) { ++bodies_run; })
                    .share();
    EXPECT_EQ(bodies_run, 0);
    // Any exception ends a task in the cancelled state, not just a cancellation. The numeric value
    // is pinned too, so reordering the enumerators fails here.
    EXPECT_EQ(last.state(), async::task_state::cancelled);
    EXPECT_EQ(static_cast<int>(last.state()), 4);
    EXPECT_THROW(last.get(), boom);
    EXPECT_EQ(failure_of(last), "first stage failed");
    // wait_ready() only waits for the end; unlike wait() it does not rethrow.
    EXPECT_NO_THROW(last.wait_ready());
}

TEST(task, a_continuation_taking_the_task_runs_after_a_failure_and_may_recover)
{
    auto& inl = async::inline_scheduler();
    // Because the lambda accepts the task itself, it is scheduled even after a failure, where one
    // taking an int would be skipped.
    auto recovered = async::spawn(inl, []() -> int { throw boom("lost"); }).then(inl, [](async::task<int> pred) {
        EXPECT_EQ(pred.state(), async::task_state::cancelled);
        try {
            return pred.get();
        } catch (const boom& e) {
            // The cast is needed: both returns must have the same type for the lambda's result to
            // be deduced. "lost" has four characters, hence the 4 below.
            return static_cast<int>(std::string(e.what()).size());
        }
    });
    EXPECT_EQ(recovered.state(), async::task_state::completed);
    EXPECT_EQ(static_cast<int>(recovered.state()), 3);
    EXPECT_EQ(recovered.get(), 4);
}

TEST(task, continuations_on_the_inline_scheduler_run_on_the_finishing_thread)
{
    async::event_task<void> ev;
    std::thread::id ran_on;
    // Attached while the event is still unset, so the body runs inside ev.set() on the setter
    // thread.
    auto cont = ev.get_task().then(async::inline_scheduler(), [&] { ran_on = std::this_thread::get_id(); });
    std::thread setter([&] { ev.set(); });
    // Taken before the join, since a joined thread object no longer reports its id.
    auto setter_id = setter.get_id();
    setter.join();
    cont.get();
    EXPECT_EQ(ran_on, setter_id);

    // Attached after the fact, it runs at once on the attaching thread.
    auto late = ev.get_task().then(async::inline_scheduler(), [] { return std::this_thread::get_id(); });
    EXPECT_TRUE(late.ready());
    EXPECT_EQ(late.get(), std::this_thread::get_id());
}

TEST(task, a_continuation_returning_a_task_is_unwrapped)
{
    async::event_task<int> inner_ev;
    auto inner = inner_ev.get_task();
    auto& inl = async::inline_scheduler();
    // make_task(2) is finished already, so the body runs within then() and returns a task that
    // still waits for inner_ev. The outer task stays unwrapped until set(21) makes the inner one
    // yield 21 * 2. The factor is captured by value because the outer body has ended by then.
    auto outer = async::make_task(2).then(
        inl, [&](int factor) { return inner.then(inl, [factor](const int& v) { return v * factor; }); });
    EXPECT_EQ(outer.state(), async::task_state::unwrapped);
    inner_ev.set(21);
    EXPECT_EQ(outer.get(), 42);

    // The inner task's failure becomes the outer one's.
    auto failing = async::make_task().then(
        inl, [] { return async::make_exception_task<std::string>(std::make_exception_ptr(boom("inner"))); });
    EXPECT_EQ(failure_of(failing), "inner");

    // spawn unwraps too, and a shared inner task gives a copy of its value.
    async::event_task<std::string> text_ev;
    // The pool may run this body before or after the value is set; both orders must give the same
    // result.
    auto spawned = async::spawn(async::default_scheduler(), [t = text_ev.get_task()] { return t; });
    text_ev.set(std::string("copied"));
    EXPECT_EQ(spawned.get(), "copied");
}

TEST(task, returning_an_empty_task_fails_the_continuation)
{
    // The body itself succeeds, but there is no state to take an outcome from. The logic_error
    // becomes the task's failure and shows up in get(), not in spawn().
    auto t = async::spawn(async::inline_scheduler(), [] { return async::task<int>(); });
    EXPECT_THROW(t.get(), std::logic_error);
}

TEST(task, a_dropped_run_handle_cancels_its_task_and_its_continuations_see_it)
{
    // The handle is a by-value parameter, so it is destroyed unrun when schedule() returns, and
    // that cancels the task.
    struct dropping_scheduler {
        void schedule(async::task_run_handle) {}
    } drop;
    bool body_ran = false;
    auto t = async::spawn(drop, [&] { body_ran = true; });
    std::string seen;
    // Taking the task rather than nothing lets this run after the cancellation. It catches
    // task_cancelled, which also covers the task_not_executed error stored by the cancel.
    auto cont = std::move(t).then(async::inline_scheduler(), [&](async::task<void> pred) {
        try {
            pred.get();
        } catch (const async::task_cancelled& e) {
            seen = e.what();
        }
    });
    cont.get();
    EXPECT_FALSE(body_ran);
    EXPECT_EQ(seen, "task not executed");
}

TEST(task, a_throwing_scheduler_fails_the_task)
{
    // The handle is destroyed while the exception unwinds, which finishes the task first. The
    // later attempt to fail it with "full" then has no effect, so get() reports task_not_executed.
    struct refusing_scheduler {
        void schedule(async::task_run_handle) { throw std::runtime_error("full"); }
    } refuse;
    auto t = async::spawn(refuse, [] { return 1; });
    EXPECT_TRUE(t.ready());
    EXPECT_THROW(t.get(), async::task_not_executed);
}

TEST(task, a_cancelled_token_ends_the_task_at_its_interruption_point)
{
    async::cancellation_token token;
    // Queued work waits for the drain, so the token is certain to be set before the body looks at
    // it.
    async::fifo_scheduler fifo;
    int reached = 0;
    auto t = async::spawn(fifo, [&] {
        async::interruption_point(token);
        ++reached;
    });
    token.cancel();
    fifo.run_all_tasks();
    EXPECT_THROW(t.get(), async::task_cancelled);
    EXPECT_EQ(reached, 0);

    // The flag stays set until reset, so without this the second task would be cancelled as well.
    token.reset();
    auto again = async::spawn(fifo, [&] {
        async::interruption_point(token);
        ++reached;
    });
    fifo.run_all_tasks();
    EXPECT_NO_THROW(again.get());
    EXPECT_EQ(reached, 1);
}

TEST(event_task, abandonment_fails_waiters_and_continuations)
{
    // Both handles are declared outside the block so that they outlive the event.
    async::shared_task<int> waiting;
    async::task<int> cont;
    {
        async::event_task<int> ev;
        waiting = ev.get_task();
        cont = waiting.then(async::default_scheduler(), [](const int& v) { return v; });
        // A waiter on another thread is released by the abandonment.
        auto waiter = std::async(std::launch::async, [&] { return failure_of(waiting); });
        // A waiter that is slow to start cannot break this check: until the event is abandoned the
        // future can only time out.
        EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
        ev = async::event_task<int>(); // replacing an unset event abandons it
        EXPECT_EQ(waiter.get(), "abandoned event task");
    }
    EXPECT_THROW(waiting.get(), async::abandoned_event_task);
    // The error passes through the continuation, whose body is skipped and never reaches the pool.
    EXPECT_THROW(cont.get(), async::abandoned_event_task);
}

TEST(event_task, only_the_first_outcome_counts)
{
    async::event_task<std::string> ev;
    auto t = ev.get_task();
    EXPECT_TRUE(ev.set("first"));
    EXPECT_FALSE(ev.set("second"));
    EXPECT_FALSE(ev.set_exception(std::make_exception_ptr(boom("late"))));
    EXPECT_FALSE(ev.abandon());
    EXPECT_EQ(t.get(), "first");

    async::event_task<void> failed;
    EXPECT_TRUE(failed.set_exception(std::make_exception_ptr(boom("set failure"))));
    EXPECT_FALSE(failed.set());
    // A task asked for after the event has finished still gets the stored outcome.
    EXPECT_EQ(failure_of(failed.get_task()), "set failure");
    // The null check comes before the look at the state, so it throws even though this event has
    // finished already.
    EXPECT_THROW(failed.set_exception(nullptr), std::invalid_argument);
}

TEST(when_all, waits_for_every_task_and_fails_with_the_first_failure_in_list_order)
{
    async::event_task<void> ok, late_failure, early_failure;
    std::vector<async::shared_task<void>> list{ok.get_task(), late_failure.get_task(), early_failure.get_task()};
    auto joined = async::when_all(list);

    // The tasks fail in the order third, second, but in the list "second" stands before "third",
    // so "second" is the error expected. The join also has to stay open after each failure until
    // ok is set.
    early_failure.set_exception(std::make_exception_ptr(boom("third")));
    EXPECT_FALSE(joined.ready());
    late_failure.set_exception(std::make_exception_ptr(boom("second")));
    EXPECT_FALSE(joined.ready());
    ok.set();
    EXPECT_EQ(failure_of(joined), "second");
}

TEST(when_all, completes_when_all_complete_and_at_once_for_an_empty_list)
{
    std::vector<async::task<int>> tasks;
    std::atomic<int> sum{0};
    for (int i = 1; i <= 16; ++i)
        tasks.push_back(async::spawn(async::default_scheduler(), [i, &sum] {
            sum += i;
            return i;
        }));
    async::when_all(tasks).get();
    // 1 + 2 + ... + 16 = 136; the total is complete because the join has waited for every body.
    EXPECT_EQ(sum.load(), 136);
    EXPECT_EQ(tasks[15].get(), 16); // the list's tasks stay usable

    // With no task to finish the join later, it must be finished when it is returned.
    auto none = async::when_all(std::vector<async::shared_task<void>>{});
    EXPECT_TRUE(none.ready());
    EXPECT_NO_THROW(none.get());
}

TEST(task, finished_tasks_and_misuse)
{
    EXPECT_EQ(async::make_task(std::string("ready")).get(), "ready");
    EXPECT_TRUE(async::make_task().ready());
    EXPECT_EQ(failure_of(async::make_exception_task<int>(std::make_exception_ptr(boom("made")))), "made");
    EXPECT_THROW(async::make_exception_task<int>(nullptr), std::invalid_argument);

    // A default-constructed task has no state; waiting for it must throw rather than block for
    // ever.
    async::task<int> empty;
    EXPECT_FALSE(empty.valid());
    EXPECT_THROW(empty.wait(), std::logic_error);
    EXPECT_THROW(empty.get(), std::logic_error);
    auto t = async::make_task(1);
    EXPECT_EQ(t.get(), 1);
    EXPECT_FALSE(t.valid()); // get consumes a task
}

TEST(fifo_scheduler, runs_tasks_in_order_only_when_drained)
{
    async::fifo_scheduler fifo;
    std::vector<int> order;
    std::vector<async::task<void>> tasks;
    for (int i = 0; i < 3; ++i)
        tasks.push_back(async::spawn(fifo, [&, i] {
            order.push_back(i);
            // The returned task is dropped at once, which does not cancel it: the queued handle
            // keeps the body alive.
            if (i == 0) // queued during the drain: runs in the same drain, last
                async::spawn(fifo, [&] { order.push_back(99); });
        }));
    EXPECT_TRUE(order.empty());
    // Runs body 0 alone, which puts 99 behind the waiting 1 and 2.
    EXPECT_TRUE(fifo.try_run_one_task());
    EXPECT_EQ(order, std::vector<int>{0});
    fifo.run_all_tasks();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 99}));
    EXPECT_FALSE(fifo.try_run_one_task());
}

TEST(fifo_scheduler, destruction_cancels_queued_tasks)
{
    async::task<int> t;
    bool ran = false;
    {
        async::fifo_scheduler fifo;
        t = async::spawn(fifo, [&] {
            ran = true;
            return 1;
        });
    }
    EXPECT_FALSE(ran);
    // The destroyed queue finished the task with an error, so get() throws instead of waiting for
    // a run that cannot come.
    EXPECT_THROW(t.get(), async::task_not_executed);
}

// expected counts only when from_env is true; otherwise the result must equal the hardware thread
// count, which a fixed table cannot hold.
struct thread_count_case {
    const char* name;
    const char* value; // nullptr: variable unset
    bool from_env;
    unsigned expected;
};

class default_thread_count : public ::testing::TestWithParam<thread_count_case> {
protected:
    // Keeps the setting from leaking into later tests, where the first use of the default pool
    // would take its size from it.
    void TearDown() override { unsetenv("LIBASYNC_NUM_THREADS"); }
};

TEST_P(default_thread_count, reads_the_environment)
{
    const auto& c = GetParam();
    if (c.value)
        setenv("LIBASYNC_NUM_THREADS", c.value, 1);
    else
        unsetenv("LIBASYNC_NUM_THREADS");
    // hardware_concurrency() may return 0 when the count is unknown, while a pool needs at least
    // one thread.
    unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    EXPECT_EQ(async::default_thread_count(), c.from_env ? c.expected : hw);
}

// The names become part of the test names, so they hold only letters, digits and underscores.
// strtoul alone would accept "-2" and "+2" and read 4 from "4x"; all three must fall back to the
// hardware count.
INSTANTIATE_TEST_SUITE_P(
    values, default_thread_count,
    ::testing::Values(thread_count_case{"unset", nullptr, false, 0}, thread_count_case{"three", "3", true, 3},
                      thread_count_case{"one", "1", true, 1}, thread_count_case{"zero", "0", false, 0},
                      thread_count_case{"empty", "", false, 0}, thread_count_case{"negative", "-2", false, 0},
                      thread_count_case{"signed", "+2", false, 0}, thread_count_case{"trailing_text", "4x", false, 0},
                      thread_count_case{"word", "many", false, 0},
                      thread_count_case{"overflow", "99999999999999999999", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Many producers build diamond-shaped graphs on the pool at once; every
// graph must finish with the right value.
TEST(task, concurrent_graphs_on_the_pool_all_finish)
{
    auto& pool = async::default_scheduler();
    constexpr int producers = 4, graphs = 200;
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&, p] {
            for (int g = 0; g < graphs; ++g) {
                // Shared because three branches continue from the same root.
                auto root = async::spawn(pool, [g] { return g; }).share();
                std::vector<async::shared_task<int>> branches;
                for (int b = 0; b < 3; ++b)
                    branches.push_back(root.then(pool, [b](const int& v) { return v + b; }).share());
                // The copied list keeps the branches' states alive, and get() does not block here
                // because the join has finished.
                auto sum = async::when_all(branches).then(async::inline_scheduler(), [branches] {
                    int s = 0;
                    for (auto& b : branches)
                        s += b.get();
                    return s;
                });
                // The branches give g, g + 1 and g + 2; for g = 5 that is 5 + 6 + 7 = 18 = 3 * 5 +
                // 3.
                if (sum.get() != 3 * g + 3)
                    ++wrong;
            }
            (void)p;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Every worker of a pool runs a task that waits for one it spawned on the
// same pool, queued behind: the waiters run those themselves. One more
// such task than workers waits in the queue meanwhile.
class waiting_on_the_pool : public ::testing::TestWithParam<unsigned> {};

TEST_P(waiting_on_the_pool, a_waiter_runs_the_body_queued_behind_it)
{
    const unsigned workers = GetParam();
    async::threadpool_scheduler pool(workers);
    ASSERT_EQ(pool.thread_count(), workers);
    const unsigned loads = workers + 1;
    std::latch all_workers_busy(workers);
    // Hands out start numbers. With two workers, numbers 0 and 1 meet at the latch and number 2
    // goes past it; a further arrival would take the latch below zero, which is not allowed.
    std::atomic<unsigned> started{0};
    std::atomic<int> inner_runs{0};
    // The test's thread waits here rather than in get(), which would run a
    // queued outer task in place and so be a runner the pool does not have:
    // with one worker the worker, free again, could then take that task's
    // inner task before its waiter does.
    std::latch all_outers_done(loads);
    std::vector<async::task<bool>> outers;
    for (unsigned i = 0; i < loads; ++i)
        outers.push_back(async::spawn(pool, [&] {
            // The first tasks to start hold every worker before any
            // inner task is queued.
            if (started++ < workers)
                all_workers_busy.arrive_and_wait();
            const auto outer_thread = std::this_thread::get_id();
            auto inner = async::spawn(pool, [&] {
                ++inner_runs;
                return std::this_thread::get_id();
            });
            const bool on_waiter = inner.get() == outer_thread;
            // Comes after inner.get(), so once the latch opens every inner body has run and every
            // outer body has been taken. The get() calls below can then wait for an outer task but
            // not run it.
            all_outers_done.count_down();
            return on_waiter;
        }));
    all_outers_done.wait();
    std::vector<bool> ran_on_waiter;
    for (auto& outer : outers)
        ran_on_waiter.push_back(outer.get());
    EXPECT_EQ(inner_runs.load(), static_cast<int>(loads));
    // With one worker nothing else could have run them.
    if (workers == 1) {
        // With two workers the other one may take an inner task first, so there only the number of
        // runs is checked.
        EXPECT_EQ(ran_on_waiter, std::vector<bool>(loads, true));
    }
}

INSTANTIATE_TEST_SUITE_P(workers, waiting_on_the_pool, ::testing::Values(1u, 2u),
                         [](const auto& info) { return std::to_string(info.param); });

// A waiter that runs the body in place (the only worker is busy) while
// the body drops the last handle, the one it was waited through, as a
// load's listener that replaces the load does: the task's state lives
// until the run ends (an address sanitizer sees it freed under the run
// otherwise), and the body can tell that it runs inside its own task.
TEST(waiting_in_place, the_body_may_drop_the_last_handle_to_its_task)
{
    async::threadpool_scheduler pool(1);
    std::latch release_worker(1);
    std::latch worker_passed(1);
    // Holds the only worker, so the body queued next can only be run by the thread that waits for
    // it.
    auto busy = async::spawn(pool, [&] { release_worker.wait(); });
    auto holder = std::make_unique<async::task<std::string>>();
    bool inside = false;
    std::string seen_by_body;
    *holder = async::spawn(pool, [&] {
        inside = holder->executing_here();
        // The worker finds this body taken and lets go of its share.
        release_worker.count_down();
        worker_passed.wait();
        // From here only the running call and the waiter keep the state alive. The body goes on
        // using its captures, which are stored in that state.
        holder.reset();
        seen_by_body = std::string(64, 'x');
        return seen_by_body;
    });
    // Queued behind the body, so when it runs the single worker has already been past the body's
    // handle.
    auto marker = async::spawn(pool, [&] { worker_passed.count_down(); });
    EXPECT_FALSE(holder->executing_here());
    holder->wait_ready();
    EXPECT_EQ(holder, nullptr);
    EXPECT_TRUE(inside);
    EXPECT_EQ(seen_by_body, std::string(64, 'x'));
    busy.get();
    marker.get();
}

} // namespace
