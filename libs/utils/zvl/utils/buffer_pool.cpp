/*
 * Hands out byte buffers as shared pointers whose deleter brings them back to a free list for
 * their exact size. acquire takes from that list or allocates, and the deleter reaches the pool
 * through a weak pointer, so it can tell whether there is still a pool to return to. One mutex
 * guards the lists and the use clock; the allocation count is atomic and read without it.
 */
#include "zvl/utils/buffer_pool.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace zvl {

namespace {

using owned_buffer = std::unique_ptr<std::uint8_t[]>;

// The free buffers of one byte count; those in use are not listed. last_use is the pool's clock at
// the latest acquire, so the smallest value marks the size to drop.
struct size_class {
    std::size_t bytes = 0;
    std::uint64_t last_use = 0;
    std::vector<owned_buffer> free;
};

} // namespace

struct buffer_pool::state {
    state(std::size_t kept_per_size, std::size_t sizes) : kept_per_size(kept_per_size), sizes(sizes)
    {
        classes.reserve(sizes);
    }

    // The class of `bytes`, or null.
    size_class* find(std::size_t bytes)
    {
        // The caller must hold the mutex, and the pointer is good only until classes changes.
        auto it = std::find_if(classes.begin(), classes.end(), [&](const size_class& c) { return c.bytes == bytes; });
        return it == classes.end() ? nullptr : &*it;
    }

    void give_back(owned_buffer buffer, std::size_t bytes)
    {
        std::lock_guard lock(mutex);
        size_class* c = find(bytes);
        if (c != nullptr && c->free.size() < kept_per_size)
            c->free.push_back(std::move(buffer));
        // Otherwise the parameter frees it once the lock is left.
    }

    const std::size_t kept_per_size;
    const std::size_t sizes;
    mutable std::mutex mutex;
    std::uint64_t clock = 0;
    std::vector<size_class> classes;
    std::atomic<std::size_t> allocated{0};
};

// With a limit of 0 sizes, acquire would look for the oldest entry of an empty list, hence the
// minimum of 1. A kept_per_size of 0 is fine: nothing is kept.
buffer_pool::buffer_pool(std::size_t kept_per_size, std::size_t sizes)
    : m_state(std::make_shared<state>(kept_per_size, std::max<std::size_t>(sizes, 1)))
{}

buffer_pool::~buffer_pool() = default;

std::shared_ptr<std::uint8_t> buffer_pool::acquire(std::size_t bytes)
{
    bytes = std::max<std::size_t>(bytes, 1);
    owned_buffer buffer;
    // Buffers of a dropped size are freed after the lock is left.
    std::vector<owned_buffer> dropped;
    {
        std::lock_guard lock(m_state->mutex);
        size_class* c = m_state->find(bytes);
        if (c == nullptr) {
            auto& classes = m_state->classes;
            if (classes.size() == m_state->sizes) {
                // With two sizes last used at 5 and 9, the one at 5 goes.
                auto oldest =
                    std::min_element(classes.begin(), classes.end(),
                                     [](const size_class& a, const size_class& b) { return a.last_use < b.last_use; });
                dropped = std::move(oldest->free);
                classes.erase(oldest);
            }
            classes.push_back(size_class{bytes, 0, {}});
            c = &classes.back();
            // Reserving up front means give_back, which runs inside a deleter, never has to grow
            // this vector.
            c->free.reserve(m_state->kept_per_size);
        }
        c->last_use = ++m_state->clock;
        if (!c->free.empty()) {
            buffer = std::move(c->free.back());
            c->free.pop_back();
        }
    }
    if (!buffer) {
        // Allocates outside the lock and leaves the bytes uninitialised.
        buffer = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
        m_state->allocated.fetch_add(1, std::memory_order_relaxed);
    }
    std::weak_ptr<state> pool = m_state;
    return std::shared_ptr<std::uint8_t>(buffer.release(), [pool = std::move(pool), bytes](std::uint8_t* p) {
        owned_buffer owned(p);
        if (auto alive = pool.lock())
            alive->give_back(std::move(owned), bytes);
    });
}

void buffer_pool::release_kept()
{
    std::vector<size_class> dropped;
    {
        std::lock_guard lock(m_state->mutex);
        // Swapping lets the buffers be freed after the lock is left. It also takes the reserved
        // capacity away, so that is reserved again.
        dropped.swap(m_state->classes);
        m_state->classes.reserve(m_state->sizes);
    }
}

std::size_t buffer_pool::kept() const
{
    std::lock_guard lock(m_state->mutex);
    std::size_t n = 0;
    for (const size_class& c : m_state->classes)
        n += c.free.size();
    return n;
}

std::size_t buffer_pool::allocated() const { return m_state->allocated.load(std::memory_order_relaxed); }

} // namespace zvl
