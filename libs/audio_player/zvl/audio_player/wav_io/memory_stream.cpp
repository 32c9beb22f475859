/*
 * Implements the read, write and seek callbacks over plain memory, with the stream struct passed
 * as the user pointer. Reading copies from a fixed range and stops at its end. Writing grows the
 * caller's block as needed and publishes its pointer and size after each successful write. The two
 * seeks differ at the edges: the reading one refuses a target out of range and stays put, while
 * the writing one stops at the nearest edge and reports success.
 */
#include "zvl/audio_player/wav_io/wav.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zvl::wav_io {

std::size_t memory_read(void* stream, void* out, std::size_t n)
{
    auto& s = *static_cast<memory_read_stream*>(stream);
    const std::uint64_t count = std::min<std::uint64_t>(n, s.size - s.position);
    if (count > 0)
        std::memcpy(out, s.data + s.position, count);
    s.position += count;
    return static_cast<std::size_t>(count);
}

bool memory_read_seek(void* stream, std::int32_t offset, seek_origin origin)
{
    auto& s = *static_cast<memory_read_stream*>(stream);
    if (origin == seek_origin::start) {
        // An absolute offset is taken as unsigned, so a target from 2 GiB up to 4 GiB can arrive
        // as a negative int32_t.
        const auto target = static_cast<std::uint32_t>(offset);
        if (target > s.size)
            return false;
        s.position = target;
        return true;
    }
    if (offset > 0) {
        if (s.position + static_cast<std::uint64_t>(offset) > s.size)
            return false;
    } else if (s.position < static_cast<std::uint64_t>(-static_cast<std::int64_t>(offset))) {
        return false;
    }
    // A negative offset wraps as unsigned and the sum wraps back: position 10 with offset -3 gives
    // 7.
    s.position += static_cast<std::uint64_t>(static_cast<std::int64_t>(offset));
    return true;
}

std::size_t memory_write(void* stream, const void* data, std::size_t n)
{
    auto& s = *static_cast<memory_write_stream*>(stream);
    if (s.capacity - s.position < n) {
        // Doubles the capacity, or takes the exact need if that is larger. With 256 bytes and
        // position 200, writing 100 grows to 512, while writing 1000 grows to 1200.
        std::uint64_t capacity = s.capacity == 0 ? 256 : s.capacity * 2;
        if (capacity - s.position < n)
            capacity = s.position + n;
        void* grown = std::realloc(*s.data, static_cast<std::size_t>(capacity));
        // The old block is still valid after a failed realloc, so the caller's pointer and the
        // stream stay unchanged.
        if (grown == nullptr)
            return 0;
        *s.data = grown;
        s.capacity = capacity;
    }
    if (n > 0)
        std::memcpy(static_cast<std::uint8_t*>(*s.data) + s.position, data, n);
    s.position += n;
    // Overwriting earlier bytes after a seek back must not shrink the reported size.
    s.largest = std::max(s.largest, s.position);
    *s.size = static_cast<std::size_t>(s.largest);
    return n;
}

bool memory_seek(void* stream, std::int32_t offset, seek_origin origin)
{
    auto& s = *static_cast<memory_write_stream*>(stream);
    if (origin == seek_origin::start) {
        const auto target = static_cast<std::uint32_t>(offset);
        s.position = target > s.largest ? s.largest : target;
        return true;
    }
    if (offset > 0) {
        const auto forward = std::min<std::uint64_t>(static_cast<std::uint64_t>(offset), s.largest - s.position);
        s.position += forward;
    } else {
        const auto back =
            std::min<std::uint64_t>(static_cast<std::uint64_t>(-static_cast<std::int64_t>(offset)), s.position);
        s.position -= back;
    }
    return true;
}

} // namespace zvl::wav_io
