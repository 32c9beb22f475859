#pragma once

#include "zvl/platform/dispatch.hpp"
#include "zvl/utils/task_scheduler.hpp"

#include <atomic>

namespace zvl {

// The process-wide task queue for background work (recognition, effect
// loading, resource decoding). Tasks run on a concurrent queue, so two
// tasks may overlap; order comes from the tasks' own continuations.
class gcd_scheduler final : public i_task_scheduler {
public:
    // A task waited for before a worker took it runs on the waiting thread.
    static constexpr bool runs_on_any_thread = true;

    gcd_scheduler();
    // Stops accepting tasks, then waits for every dispatched task.
    ~gcd_scheduler() override;

    // After the stop the task is dropped unrun: it ends as not executed and
    // its continuations see that cancellation.
    void schedule(async::task_run_handle t) override;

    // Queues work its owner keeps alive, without allocating, waking the
    // workers once for all items. After the stop nothing is queued and it
    // returns false; the owner then has to finish the work itself.
    bool dispatch(std::span<platform::dispatch_work* const> items);

    // Whether the calling thread is one of the queue's workers.
    bool runs_here() const noexcept { return m_queue.runs_here(); }
    // See platform::dispatch_queue::help_until and wake_helpers.
    void help_until(platform::dispatch_queue::work_match match, platform::dispatch_queue::done_check done,
                    const void* context)
    {
        m_queue.help_until(match, done, context);
    }
    void wake_helpers() { m_queue.wake_helpers(); }

    bool stopped() const noexcept { return m_stopped.load(std::memory_order_acquire); }

    // Blocks until no dispatched task is left, including those that
    // finished tasks dispatched meanwhile. For tests.
    void wait_idle() { m_group.wait(); }

    // The one instance of the process, created on first use and destroyed
    // at exit.
    static gcd_scheduler& instance();

private:
    std::atomic<bool> m_stopped{false};
    platform::dispatch_queue m_queue;
    platform::dispatch_group m_group;
};

} // namespace zvl
