#pragma once

#include <atomic>
#include <shared_mutex>
#include <thread>

namespace zvl {

// A shared mutex whose exclusive owner may lock it again and may take
// shared locks without blocking itself (they do nothing for the owner).
// Works with std::unique_lock and std::shared_lock.
class recursive_shared_mutex {
public:
    void lock();
    void unlock();
    void lock_shared();
    void unlock_shared();

private:
    bool owned_here() const noexcept { return m_owner.load(std::memory_order_acquire) == std::this_thread::get_id(); }

    std::shared_mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    unsigned m_count = 0; // exclusive depth; meaningful while an owner is set
};

} // namespace zvl
