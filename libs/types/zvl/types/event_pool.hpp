#pragma once

#include <zvl/types/event.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <utility>

namespace zvl {

// Spin-wait hint: lets the sibling hyper-thread run and keeps the waiting
// core from flooding the memory system.
inline void spin_pause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// The static pool of one event type: N slots of T handed out last in, first
// out under a one-byte spin lock, and the heap (through Fallback) once all N
// are in use. The state is constant-initialised, so the pool is ready before
// any code runs; the lock is held only to pop or push one slot index.
//
// The lock and the free-slot stack it guards share one cache line of their
// own, apart from the slots that threads write events into. Waiters spin on
// a plain load and only try the exchange once the lock looks free, so a
// held lock costs the holder no cache-line traffic. An allocation that finds
// the lock taken for longer than a short spin goes to the heap instead of
// queueing behind other threads: the pool only saves allocations, and under
// contention the heap's per-thread caches are the faster road.
template <class T, std::size_t N = 6, template <class> class Fallback = std::allocator>
class static_pool_allocator_fallback {
public:
    using value_type = T;

    static T* allocate(std::size_t n = 1)
    {
        if (n == 1 && try_lock_briefly()) {
            if (s_state.control.free > 0) {
                std::size_t slot = s_state.control.free_slots[--s_state.control.free];
                unlock();
                return reinterpret_cast<T*>(s_state.storage + slot * sizeof(T));
            }
            unlock();
        }
        Fallback<T> heap;
        return std::allocator_traits<Fallback<T>>::allocate(heap, n);
    }

    static void deallocate(T* p, std::size_t n = 1)
    {
        auto addr = reinterpret_cast<std::uintptr_t>(p);
        auto begin = reinterpret_cast<std::uintptr_t>(s_state.storage);
        if (addr < begin || addr >= begin + sizeof(s_state.storage)) {
            Fallback<T> heap;
            std::allocator_traits<Fallback<T>>::deallocate(heap, p, n);
            return;
        }
        // A slot must come back, so this side always waits for the lock.
        lock();
        s_state.control.free_slots[s_state.control.free++] = (addr - begin) / sizeof(T);
        unlock();
    }

    // Slot index of p, or -1 when p is not in the pool; free slots left.
    // For tests and diagnostics.
    static std::ptrdiff_t slot_of(const void* p)
    {
        auto addr = reinterpret_cast<std::uintptr_t>(p);
        auto begin = reinterpret_cast<std::uintptr_t>(s_state.storage);
        if (addr < begin || addr >= begin + sizeof(s_state.storage))
            return -1;
        return static_cast<std::ptrdiff_t>((addr - begin) / sizeof(T));
    }

    static std::size_t free_count()
    {
        lock();
        std::size_t n = s_state.control.free;
        unlock();
        return n;
    }

    friend bool operator==(const static_pool_allocator_fallback&, const static_pool_allocator_fallback&) = default;

private:
    static constexpr std::size_t cache_line = 64;

    // Spins of an allocation on a taken lock before it turns to the heap:
    // long enough to outlast a holder that only pops or pushes one index.
    static constexpr int allocation_spins = 64;

    struct alignas(cache_line) control_block {
        std::atomic<unsigned char> locked{0};
        std::size_t free = N;
        std::size_t free_slots[N]{};
    };

    struct state {
        constexpr state()
        {
            for (std::size_t i = 0; i < N; ++i)
                control.free_slots[i] = i;
        }

        control_block control;
        alignas(cache_line) alignas(T) unsigned char storage[N * sizeof(T)]{};
    };

    static bool try_lock() noexcept { return s_state.control.locked.exchange(1, std::memory_order_acquire) == 0; }

    static void lock() noexcept
    {
        while (!try_lock()) {
            while (s_state.control.locked.load(std::memory_order_relaxed) != 0)
                spin_pause();
        }
    }

    static bool try_lock_briefly() noexcept
    {
        for (int spins = 0;;) {
            if (try_lock())
                return true;
            while (s_state.control.locked.load(std::memory_order_relaxed) != 0) {
                if (++spins >= allocation_spins)
                    return false;
                spin_pause();
            }
        }
    }

    static void unlock() noexcept { s_state.control.locked.store(0, std::memory_order_release); }

    constinit inline static state s_state{};
};

// The pool of event type T with its own capacity.
template <class T>
using event_pool = static_pool_allocator_fallback<T, T::pool_capacity>;

// Takes storage from the allocator, builds T in it and returns it with a
// deleter that destroys it and gives the storage back. A throwing
// constructor returns the storage before the exception leaves.
template <class T, class Alloc = event_pool<T>, class Deleter = event_deleter, class... Args>
std::unique_ptr<T, Deleter> allocate_unique(Alloc alloc, Args&&... args)
{
    T* p = alloc.allocate(1);
    try {
        ::new (static_cast<void*>(p)) T(std::forward<Args>(args)...);
    } catch (...) {
        alloc.deallocate(p, 1);
        throw;
    }
    return std::unique_ptr<T, Deleter>(p, Deleter([alloc](const base_event_iface* e) mutable {
        T* obj = const_cast<T*>(static_cast<const T*>(e));
        obj->~T();
        alloc.deallocate(obj, 1);
    }));
}

// A pooled event of type T built from the arguments.
template <class T, class... Args>
std::unique_ptr<T, event_deleter> make_event(Args&&... args)
{
    return allocate_unique<T>(event_pool<T>{}, std::forward<Args>(args)...);
}

} // namespace zvl
