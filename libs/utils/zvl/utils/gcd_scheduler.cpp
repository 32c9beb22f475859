#include "zvl/utils/gcd_scheduler.hpp"

namespace zvl {

gcd_scheduler::gcd_scheduler() : m_queue("com.zuvelo.sdk.task_scheduler") {}

gcd_scheduler::~gcd_scheduler()
{
    m_stopped.store(true, std::memory_order_release);
    m_group.wait();
}

void gcd_scheduler::schedule(async::task_run_handle t)
{
    // Entering before looking at the flag: a task that passes the check
    // is counted, so the destructor's wait covers it.
    m_group.enter();
    if (stopped()) {
        m_group.leave();
        return;
    }
    m_queue.async([this, t = std::move(t)]() mutable {
        t.run();
        m_group.leave();
    });
}

bool gcd_scheduler::dispatch(std::span<platform::dispatch_work* const> items)
{
    m_group.enter(items.size());
    if (stopped()) {
        for (std::size_t i = 0; i < items.size(); ++i)
            m_group.leave();
        return false;
    }
    m_queue.async(items, &m_group);
    return true;
}

gcd_scheduler& gcd_scheduler::instance()
{
    static gcd_scheduler scheduler;
    return scheduler;
}

} // namespace zvl
