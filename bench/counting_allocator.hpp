#pragma once

// Counts every heap allocation of the benchmark program by replacing the
// global operator new. Exactly one source file of a benchmark program
// includes it plainly; other sources of that program that read the count
// define BENCH_SUPPORT_COUNTER_ONLY before including it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace bench_support {

inline std::atomic<std::uint64_t> heap_allocations{0};
inline std::atomic<std::uint64_t> frame_sized_heap_allocations{0};

// Allocations from this size on are counted as frame-sized too: a 256 x 256
// plane of one byte, far past the allocator's per-thread caches.
inline constexpr std::size_t frame_sized_bytes = std::size_t{64} << 10;

inline std::uint64_t allocation_count() noexcept { return heap_allocations.load(std::memory_order_relaxed); }
inline std::uint64_t frame_sized_allocation_count() noexcept
{
    return frame_sized_heap_allocations.load(std::memory_order_relaxed);
}

inline void* counted_allocate(std::size_t size, std::size_t alignment)
{
    heap_allocations.fetch_add(1, std::memory_order_relaxed);
    if (size >= frame_sized_bytes)
        frame_sized_heap_allocations.fetch_add(1, std::memory_order_relaxed);
    if (size == 0)
        size = 1;
    void* p = alignment <= alignof(std::max_align_t)
                  ? std::malloc(size)
                  : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

} // namespace bench_support

#ifndef BENCH_SUPPORT_COUNTER_ONLY
void* operator new(std::size_t size) { return bench_support::counted_allocate(size, 0); }
void* operator new[](std::size_t size) { return bench_support::counted_allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a)
{
    return bench_support::counted_allocate(size, std::size_t(a));
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    return bench_support::counted_allocate(size, std::size_t(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
#endif
