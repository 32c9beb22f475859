#pragma once

#include "zvl/platform/async/task.hpp"
#include "zvl/platform/dispatch.hpp"

#include <deque>
#include <mutex>

namespace zvl::async {

// A scheduler is anything with schedule(task_run_handle) that runs each
// handle exactly once or destroys it. Tasks keep a reference to the
// scheduler they wait for, so it must outlive them.

// Runs each task at once on the thread that schedules it; a continuation
// on it runs on the thread that finishes its predecessor.
class inline_scheduler_impl {
public:
    void schedule(task_run_handle t) noexcept { t.run(); }
};

inline_scheduler_impl& inline_scheduler() noexcept;

// Keeps tasks in the order they came until the owning thread runs them.
// Tasks still queued when it is destroyed are cancelled unrun.
class fifo_scheduler {
public:
    fifo_scheduler() = default;
    ~fifo_scheduler();

    fifo_scheduler(const fifo_scheduler&) = delete;
    fifo_scheduler& operator=(const fifo_scheduler&) = delete;

    void schedule(task_run_handle t);

    // Runs the oldest task; false when there was none.
    bool try_run_one_task();

    // Runs tasks until none is left, also those queued while it runs.
    void run_all_tasks();

private:
    std::mutex m_mutex;
    std::deque<task_run_handle> m_tasks;
};

// A pool of worker threads. Destruction runs what is still queued and
// joins the workers.
class threadpool_scheduler {
public:
    // A task waited for before a worker took it runs on the waiting thread.
    static constexpr bool runs_on_any_thread = true;

    explicit threadpool_scheduler(unsigned threads);

    void schedule(task_run_handle t);
    unsigned thread_count() const noexcept { return m_queue.thread_count(); }

private:
    platform::dispatch_queue m_queue;
};

// Size of the default pool: the positive whole number in the environment
// variable "LIBASYNC_NUM_THREADS", otherwise one per hardware thread.
unsigned default_thread_count();

// The process-wide pool, created on first use and drained at exit.
threadpool_scheduler& default_scheduler();

template <class F>
auto spawn(F&& fn)
{
    return spawn(default_scheduler(), std::forward<F>(fn));
}

} // namespace zvl::async
