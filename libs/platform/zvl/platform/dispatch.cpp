#include "zvl/platform/dispatch.hpp"

namespace zvl::platform {

unsigned dispatch_queue::hardware_threads() noexcept
{
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

dispatch_queue::dispatch_queue(std::string label, unsigned threads)
    : m_label(std::move(label))
{
    if (threads == 0)
        threads = hardware_threads();
    m_workers.reserve(threads);
    for (unsigned i = 0; i < threads; ++i)
        m_workers.emplace_back([this] { work(); });
}

dispatch_queue::~dispatch_queue()
{
    {
        std::lock_guard lock(m_mutex);
        m_draining = true;
    }
    m_wake.notify_all();
    for (auto& worker : m_workers)
        worker.join();
}

void dispatch_queue::async(dispatch_block block)
{
    {
        std::lock_guard lock(m_mutex);
        m_blocks.push_back(std::move(block));
    }
    m_wake.notify_one();
}

void dispatch_queue::work()
{
    for (;;) {
        dispatch_block block;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_blocks.empty() || m_draining; });
            // Draining ends a worker only once nothing is left, so blocks
            // queued by the last running blocks still run.
            if (m_blocks.empty())
                return;
            block = std::move(m_blocks.front());
            m_blocks.pop_front();
        }
        block();
    }
}

void dispatch_group::enter()
{
    std::lock_guard lock(m_mutex);
    ++m_in_flight;
}

void dispatch_group::leave()
{
    std::lock_guard lock(m_mutex);
    if (--m_in_flight == 0)
        m_idle.notify_all();
}

void dispatch_group::wait()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_in_flight == 0; });
}

} // namespace zvl::platform
