#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zvl {

// Byte buffers of frame size that come back when their last owner lets go,
// so steady frames take turns with a few buffers instead of asking the
// allocator for a frame's worth of memory (and faulting in fresh pages) on
// every call. A pool keeps at most `kept_per_size` free buffers of each of
// at most `sizes` byte counts; asking for a size it does not hold when it
// already holds `sizes` of them drops the size used least recently, so
// buffers of a size the stream left behind are released. Thread-safe; the
// lock is held only to take or give back a buffer. Buffers may outlive the
// pool: they are then freed instead of kept.
class buffer_pool {
public:
    explicit buffer_pool(std::size_t kept_per_size = 4, std::size_t sizes = 4);
    ~buffer_pool();
    buffer_pool(const buffer_pool&) = delete;
    buffer_pool& operator=(const buffer_pool&) = delete;

    // A buffer of `bytes` bytes (at least one), its contents left as an
    // earlier owner wrote them.
    std::shared_ptr<std::uint8_t> acquire(std::size_t bytes);

    // Frees every buffer kept; buffers in use are freed when they come back
    // unless their size is asked for again meanwhile.
    void release_kept();

    // Free buffers kept, of every size.
    std::size_t kept() const;

    // Buffers this pool had to ask the allocator for, over its life: it
    // stops growing once a steady stream takes turns with kept buffers.
    std::size_t allocated() const;

private:
    struct state;
    std::shared_ptr<state> m_state;
};

} // namespace zvl
