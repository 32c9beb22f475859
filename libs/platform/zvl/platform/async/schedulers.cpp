/*
 * Implements the places where task bodies run: at once on the scheduling thread, in a queue that
 * is drained by hand, or on worker threads. A queued handle is either run or destroyed, and both
 * finish its task.
 */
#include "zvl/platform/async/schedulers.hpp"

#include <cerrno>
#include <cstdlib>

namespace zvl::async {

inline_scheduler_impl& inline_scheduler() noexcept
{
    static inline_scheduler_impl scheduler;
    return scheduler;
}

fifo_scheduler::~fifo_scheduler()
{
    // Cancelling runs continuations, which may queue more work here.
    for (;;) {
        // Declared outside the locked block so the handles die after the mutex is released; a
        // continuation that calls schedule() would otherwise deadlock.
        std::deque<task_run_handle> dropped;
        {
            std::lock_guard lock(m_mutex);
            dropped.swap(m_tasks);
        }
        if (dropped.empty())
            return;
    }
}

void fifo_scheduler::schedule(task_run_handle t)
{
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(t));
}

bool fifo_scheduler::try_run_one_task()
{
    task_run_handle t;
    {
        std::lock_guard lock(m_mutex);
        if (m_tasks.empty())
            return false;
        t = std::move(m_tasks.front());
        m_tasks.pop_front();
    }
    // Run without the lock, because the body may queue more work here.
    t.run();
    return true;
}

void fifo_scheduler::run_all_tasks()
{
    while (try_run_one_task()) {
    }
}

threadpool_scheduler::threadpool_scheduler(unsigned threads) : m_queue("task_pool", threads == 0 ? 1 : threads) {}

void threadpool_scheduler::schedule(task_run_handle t)
{
    m_queue.async([t = std::move(t)]() mutable { t.run(); });
}

unsigned default_thread_count()
{
    if (const char* text = std::getenv("LIBASYNC_NUM_THREADS"); text != nullptr && *text != '\0') {
        char* end = nullptr;
        // strtoul sets errno on overflow but does not clear it on success, so an old error would
        // reject a good value.
        errno = 0;
        unsigned long n = std::strtoul(text, &end, 10);
        // Digits only; a sign, trailing text or an absurd size falls back.
        if (errno == 0 && *end == '\0' && *text >= '0' && *text <= '9' && n > 0 && n <= 1024)
            return static_cast<unsigned>(n);
    }
    return platform::dispatch_queue::hardware_threads();
}

threadpool_scheduler& default_scheduler()
{
    static threadpool_scheduler pool(default_thread_count());
    return pool;
}

} // namespace zvl::async
