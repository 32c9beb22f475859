/*
 * Wraps a standard shared mutex with an owner id and a depth count, so nested locks by the
 * exclusive owner never touch the mutex.
 */
#include "zvl/utils/recursive_shared_mutex.hpp"

namespace zvl {

void recursive_shared_mutex::lock()
{
    if (owned_here()) {
        ++m_count;
        return;
    }
    m_mutex.lock();
    m_owner.store(std::this_thread::get_id(), std::memory_order_release);
    m_count = 1;
}

void recursive_shared_mutex::unlock()
{
    if (--m_count == 0) {
        // Cleared before the mutex is released, so it cannot overwrite the next owner's id.
        m_owner.store(std::thread::id{}, std::memory_order_release);
        m_mutex.unlock();
    }
}

void recursive_shared_mutex::lock_shared()
{
    if (!owned_here())
        m_mutex.lock_shared();
}

void recursive_shared_mutex::unlock_shared()
{
    if (!owned_here())
        m_mutex.unlock_shared();
}

} // namespace zvl
