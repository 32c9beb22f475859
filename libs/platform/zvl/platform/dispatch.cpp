#include "zvl/platform/dispatch.hpp"

namespace zvl::platform {

namespace {

// The queue whose worker the calling thread is, if any.
thread_local const dispatch_queue* t_worker_of = nullptr;

} // namespace

unsigned dispatch_queue::hardware_threads() noexcept
{
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

dispatch_queue::dispatch_queue(std::string label, unsigned threads) : m_label(std::move(label))
{
    if (threads == 0)
        threads = hardware_threads();
    m_workers.reserve(threads);
    for (unsigned i = 0; i < threads; ++i)
        m_workers.emplace_back([this] {
            t_worker_of = this;
            work();
        });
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

const dispatch_queue* dispatch_queue::current() noexcept { return t_worker_of; }

void dispatch_queue::help_until(work_match match, done_check done, const void* context)
{
    std::unique_lock lock(m_mutex);
    m_helpers.fetch_add(1);
    while (!done(context)) {
        dispatch_work* item = nullptr;
        dispatch_work* before = nullptr;
        for (dispatch_work* at = m_work_head; at != nullptr; before = at, at = at->m_next) {
            if (match(*at, context)) {
                item = at;
                break;
            }
        }
        if (item == nullptr) {
            m_helper_wake.wait(lock);
            continue;
        }
        if (before != nullptr)
            before->m_next = item->m_next;
        else
            m_work_head = item->m_next;
        if (m_work_tail == item)
            m_work_tail = before;
        lock.unlock();
        // The item may be queued again or destroyed by its own function.
        dispatch_group* group = item->m_group;
        item->m_fn(*item);
        if (group != nullptr)
            group->leave();
        lock.lock();
    }
    m_helpers.fetch_sub(1);
}

void dispatch_queue::wake_helpers()
{
    if (m_helpers.load() == 0)
        return;
    // A helper checks `done` and goes to sleep under the mutex: once it is
    // taken here, each has either seen the change or is asleep.
    { std::lock_guard lock(m_mutex); }
    m_helper_wake.notify_all();
}

void dispatch_queue::async(dispatch_block block)
{
    {
        std::lock_guard lock(m_mutex);
        m_blocks.push_back(std::move(block));
    }
    m_wake.notify_one();
}

void dispatch_queue::async(std::span<dispatch_work* const> items, dispatch_group* group)
{
    if (items.empty())
        return;
    bool wake = false;
    bool helpers = false;
    {
        std::lock_guard lock(m_mutex);
        for (dispatch_work* item : items) {
            item->m_next = nullptr;
            item->m_group = group;
            if (m_work_tail != nullptr)
                m_work_tail->m_next = item;
            else
                m_work_head = item;
            m_work_tail = item;
        }
        wake = claim_wake();
        helpers = m_helpers.load() != 0;
    }
    if (wake)
        m_wake.notify_one();
    if (helpers)
        m_helper_wake.notify_all();
}

bool dispatch_queue::claim_wake() noexcept
{
    // One wake-up in flight at a time: a worker that takes an item while
    // more wait wakes the next, so workers join one by one, only while there
    // is work left for them, and a burst of short items costs its sender a
    // single wake-up.
    if (m_sleeping == 0 || m_wake_pending)
        return false;
    m_wake_pending = true;
    return true;
}

void dispatch_queue::work()
{
    for (;;) {
        dispatch_block block;
        dispatch_work* item = nullptr;
        bool wake_next = false;
        {
            std::unique_lock lock(m_mutex);
            while (m_work_head == nullptr && m_blocks.empty() && !m_draining) {
                ++m_sleeping;
                m_wake.wait(lock);
                --m_sleeping;
                m_wake_pending = false;
            }
            // Draining ends a worker only once nothing is left, so blocks
            // queued by the last running blocks still run.
            if (m_work_head != nullptr) {
                item = m_work_head;
                m_work_head = item->m_next;
                if (m_work_head == nullptr)
                    m_work_tail = nullptr;
                wake_next = m_work_head != nullptr && claim_wake();
            } else if (m_blocks.empty()) {
                return;
            } else {
                block = std::move(m_blocks.front());
                m_blocks.pop_front();
            }
        }
        if (wake_next)
            m_wake.notify_one();
        if (item != nullptr) {
            // The item may be queued again or destroyed by its own function.
            dispatch_group* group = item->m_group;
            item->m_fn(*item);
            if (group != nullptr)
                group->leave();
        } else {
            block();
        }
    }
}

void dispatch_group::enter(std::size_t count)
{
    std::lock_guard lock(m_mutex);
    m_in_flight += count;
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
