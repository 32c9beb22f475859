#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>

namespace zvl::platform {

// A recursive mutex that knows its owner, so that an owner about to wait
// for work which takes the mutex can let go of every level it holds and
// take them back afterwards (see release_scope). Lockable like
// std::recursive_mutex.
class reentrant_mutex {
public:
    void lock()
    {
        m_mutex.lock();
        if (m_depth++ == 0)
            m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }

    bool try_lock()
    {
        if (!m_mutex.try_lock())
            return false;
        if (m_depth++ == 0)
            m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
        return true;
    }

    void unlock()
    {
        if (--m_depth == 0)
            m_owner.store(std::thread::id(), std::memory_order_relaxed);
        m_mutex.unlock();
    }

    // Only the owner can see itself here; other threads see another id or
    // none.
    bool held_here() const noexcept { return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

    // Lets go of every level the calling thread holds, if any, for the
    // scope's life, and takes them all back at its end. Whatever the mutex
    // guards may change meanwhile: the owner reads it again afterwards.
    class release_scope {
    public:
        explicit release_scope(reentrant_mutex& mutex) : m_mutex(mutex)
        {
            if (!mutex.held_here())
                return;
            m_levels = mutex.m_depth;
            for (std::size_t i = 0; i < m_levels; ++i)
                mutex.unlock();
        }
        ~release_scope()
        {
            for (std::size_t i = 0; i < m_levels; ++i)
                m_mutex.lock();
        }

        release_scope(const release_scope&) = delete;
        release_scope& operator=(const release_scope&) = delete;

    private:
        reentrant_mutex& m_mutex;
        std::size_t m_levels = 0;
    };

private:
    std::recursive_mutex m_mutex;
    // Written only by the owner, under m_mutex.
    std::size_t m_depth = 0;
    std::atomic<std::thread::id> m_owner{};
};

} // namespace zvl::platform
