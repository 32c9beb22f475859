#include "zvl/audio_player/wav_io/internal/wav.hpp"

#include <algorithm>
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
    s.position += static_cast<std::uint64_t>(static_cast<std::int64_t>(offset));
    return true;
}

} // namespace zvl::wav_io
