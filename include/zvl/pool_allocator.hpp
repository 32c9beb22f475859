#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zvl {

// The static pool of one event type: N slots of T handed out last in, first
// out, and the heap (through Fallback) once all N are in use. The state is
// constant-initialised, so the pool is ready before any code runs.
//
// The free slots form a lock-free stack: its head (top slot and a change
// count that keeps a slot popped and pushed back meanwhile from passing for
// an unchanged head) sits on a cache line of its own, and every slot starts
// a line of its own, so threads writing events in neighbouring slots share
// nothing. An allocation that loses the race for the head goes to the heap
// instead of retrying, and so do that thread's next few allocations: the
// pool only saves allocations, and under contention the heap's per-thread
// caches are the faster road. A slot coming back always retries until it is
// on the stack. One thread alone never loses a race, so it always sees the
// pool as described.
template <class T, std::size_t N = 6, template <class> class Fallback = std::allocator>
class static_pool_allocator_fallback {
public:
    using value_type = T;

    static T* allocate(std::size_t n = 1)
    {
        if (n == 1 && s_heap_only > 0) {
            --s_heap_only;
        } else if (n == 1) {
            std::uint64_t head = s_state.head.load(std::memory_order_acquire);
            const std::uint32_t top = top_of(head);
            if (top != empty) {
                const std::uint32_t below = next_of(top).load(std::memory_order_relaxed);
                if (s_state.head.compare_exchange_strong(head, with_top(head, below), std::memory_order_acq_rel,
                                                         std::memory_order_relaxed))
                    return reinterpret_cast<T*>(s_state.storage + top * slot_size);
                // Other threads are at the pool: leave its line to them for
                // a while.
                s_heap_only = contended_heap_allocations;
            }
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
        const auto slot = static_cast<std::uint32_t>((addr - begin) / slot_size);
        std::uint64_t head = s_state.head.load(std::memory_order_relaxed);
        do {
            next_of(slot).store(top_of(head), std::memory_order_relaxed);
        } while (!s_state.head.compare_exchange_weak(head, with_top(head, slot), std::memory_order_release,
                                                     std::memory_order_relaxed));
    }

    // Slot index of p, or -1 when p is not in the pool; free slots left.
    // For tests and diagnostics; the count is exact while no other thread
    // uses the pool.
    static std::ptrdiff_t slot_of(const void* p)
    {
        auto addr = reinterpret_cast<std::uintptr_t>(p);
        auto begin = reinterpret_cast<std::uintptr_t>(s_state.storage);
        if (addr < begin || addr >= begin + sizeof(s_state.storage))
            return -1;
        return static_cast<std::ptrdiff_t>((addr - begin) / slot_size);
    }

    static std::size_t free_count()
    {
        std::size_t n = 0;
        for (std::uint32_t slot = top_of(s_state.head.load(std::memory_order_acquire)); slot != empty && n < N;
             slot = next_of(slot).load(std::memory_order_relaxed))
            ++n;
        return n;
    }

    friend bool operator==(const static_pool_allocator_fallback&, const static_pool_allocator_fallback&) = default;

private:
    static constexpr std::size_t cache_line = 64;
    static constexpr std::uint32_t empty = ~std::uint32_t(0);

    // Slots start on cache lines of their own.
    static constexpr std::size_t slot_alignment = alignof(T) > cache_line ? alignof(T) : cache_line;
    static constexpr std::size_t slot_size = (sizeof(T) + slot_alignment - 1) / slot_alignment * slot_alignment;

    static_assert(N < empty, "too many slots");

    // Allocations a thread takes from the heap, without looking at the
    // pool, after it lost a race for the pool's head.
    static constexpr std::uint32_t contended_heap_allocations = 1024;

    // The head: the top slot in the low half, the change count in the high.
    static constexpr std::uint32_t top_of(std::uint64_t head) noexcept { return static_cast<std::uint32_t>(head); }
    static constexpr std::uint64_t with_top(std::uint64_t head, std::uint32_t top) noexcept
    {
        return ((head >> 32) + 1) << 32 | top;
    }

    // The slot below a free slot on the stack.
    static std::atomic_ref<std::uint32_t> next_of(std::uint32_t slot) noexcept
    {
        return std::atomic_ref<std::uint32_t>(s_state.below[slot]);
    }

    struct state {
        // Slot N - 1 on top, so a fresh pool hands out its last slot first.
        constexpr state() : head(N == 0 ? empty : std::uint32_t(N - 1))
        {
            for (std::size_t i = 0; i < N; ++i)
                below[i] = i == 0 ? empty : std::uint32_t(i - 1);
        }

        alignas(cache_line) std::atomic<std::uint64_t> head;
        alignas(cache_line) std::uint32_t below[N]{};
        alignas(slot_alignment) unsigned char storage[N * slot_size]{};
    };

    constinit inline static state s_state{};
    constinit inline static thread_local std::uint32_t s_heap_only = 0;
};

} // namespace zvl
