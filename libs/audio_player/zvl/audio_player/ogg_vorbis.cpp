// The one translation unit that compiles the Ogg Vorbis decoder.
#include "zvl/audio_player/audio_decoder.hpp"

#include "zvl/utils/buffer_pool.hpp"
#include "zvl/utils/errors.hpp"

#include <vorbis/codec.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#define STB_VORBIS_NO_STDIO
#define STB_VORBIS_NO_PUSHDATA_API
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-value"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmisleading-indentation"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <stb/stb_vorbis.h>
#pragma GCC diagnostic pop

namespace zvl {

namespace {

constexpr const char* decoder_domain = "audio_decoder";
constexpr const char* ogg_decode_failed = "Failed to decode ogg/vorbis file";

// The decoder's own memory comes from one arena that we own: a corrupt
// header then cannot make it allocate without bound, and nothing it
// allocates outlives the call, also when it gives up half way. Ordinary
// streams need a few hundred kilobytes; the arena grows by doubling up to
// the cap.
constexpr int first_arena_bytes = 512 * 1024;
constexpr int max_arena_bytes = 32 * 1024 * 1024;
// Frames the decoder delivers at most per call.
constexpr std::size_t max_frames_per_packet = 4096;
// Frames reserved at most from a stream's declared length: a few minutes.
constexpr std::size_t max_reserved_frames = std::size_t{1} << 24;

// Bytes handed to the Ogg reader at a time while looking for the headers.
constexpr std::size_t header_scan_chunk_bytes = 16 * 1024;

// Whether the stream's first three packets are Vorbis headers that the
// reference decoder accepts. The embedded decoder parses its headers
// without checking counts and lengths against the packet, so a corrupt
// comment list or setup header could make it write out of bounds; such a
// file is refused before it gets there.
bool vorbis_headers_valid(std::span<const std::uint8_t> bytes)
{
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_stream_state stream;
    bool stream_started = false;
    vorbis_info info;
    vorbis_info_init(&info);
    vorbis_comment comment;
    vorbis_comment_init(&comment);

    int headers = 0;
    bool valid = true;
    std::size_t fed = 0;
    while (valid && headers < 3) {
        ogg_page page;
        const int got = ogg_sync_pageout(&sync, &page);
        if (got < 0)
            continue; // bytes skipped up to the next page
        if (got == 0) {
            if (fed == bytes.size()) {
                valid = false;
                break;
            }
            const std::size_t n = std::min(header_scan_chunk_bytes, bytes.size() - fed);
            char* buffer = ogg_sync_buffer(&sync, static_cast<long>(n));
            std::memcpy(buffer, bytes.data() + fed, n);
            ogg_sync_wrote(&sync, static_cast<long>(n));
            fed += n;
            continue;
        }
        if (!stream_started) {
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            stream_started = true;
        }
        if (ogg_stream_pagein(&stream, &page) != 0)
            continue; // a page of another stream
        ogg_packet packet;
        while (valid && headers < 3) {
            const int out = ogg_stream_packetout(&stream, &packet);
            if (out == 0)
                break;
            valid = out > 0 && vorbis_synthesis_headerin(&info, &comment, &packet) == 0;
            headers += valid ? 1 : 0;
        }
    }

    if (stream_started)
        ogg_stream_clear(&stream);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    ogg_sync_clear(&sync);
    return valid && headers == 3;
}

struct closer {
    void operator()(stb_vorbis* v) const { stb_vorbis_close(v); }
};

// Arenas of decodes one after another (an effect's sounds at load) take
// turns instead of faulting in fresh pages each time. The decoder does not
// need them zeroed: without an arena it takes plain malloc memory.
buffer_pool& arenas()
{
    static buffer_pool pool(2, 2);
    return pool;
}

// Opens the stream in an arena large enough for its set-up; null when it
// does not decode.
std::unique_ptr<stb_vorbis, closer> open(std::span<const std::uint8_t> bytes, std::shared_ptr<std::uint8_t>& arena)
{
    for (int size = first_arena_bytes; size <= max_arena_bytes; size *= 2) {
        arena = arenas().acquire(static_cast<std::size_t>(size));
        const stb_vorbis_alloc alloc{reinterpret_cast<char*>(arena.get()), size};
        int error = VORBIS__no_error;
        stb_vorbis* v = stb_vorbis_open_memory(bytes.data(), static_cast<int>(bytes.size()), &error, &alloc);
        if (v != nullptr)
            return std::unique_ptr<stb_vorbis, closer>(v);
        if (error != VORBIS_outofmem)
            break;
    }
    return nullptr;
}

} // namespace

// Decodes the whole stream as stb_vorbis_decode_memory does, with the
// decoder's memory bounded as above.
audio_samples audio_decoder::decode_ogg(std::span<const std::uint8_t> bytes, const std::string& name)
{
    audio_samples result;
    // Declared before the decoder, so it is given back after it closes.
    std::shared_ptr<std::uint8_t> arena;
    // The decoder takes a 32-bit length; a larger file is no sound an
    // effect can use.
    auto v = bytes.size() > INT_MAX || !vorbis_headers_valid(bytes) ? nullptr : open(bytes, arena);
    if (v) {
        const stb_vorbis_info info = stb_vorbis_get_info(v.get());
        const auto channels = static_cast<std::size_t>(info.channels);
        std::size_t delivered = 0;
        // Sized once from the stream's length (one packet of slack lets the
        // last call see room), so the samples are neither moved while they
        // grow nor copied again to trim them.
        // The length is the file's own claim: beyond the cap the buffer
        // grows with what actually decodes.
        const std::size_t length =
            std::min<std::size_t>(stb_vorbis_stream_length_in_samples(v.get()), max_reserved_frames);
        result.buffer.reserve((length + max_frames_per_packet) * channels);
        for (;;) {
            result.buffer.resize(delivered + max_frames_per_packet * channels);
            const int frames =
                stb_vorbis_get_frame_short_interleaved(v.get(), info.channels, result.buffer.data() + delivered,
                                                       static_cast<int>(result.buffer.size() - delivered));
            if (frames <= 0)
                break;
            delivered += static_cast<std::size_t>(frames) * channels;
        }
        result.buffer.resize(delivered);
        // Trimmed only when the length was wrong by more than a packet.
        if (result.buffer.capacity() - delivered > max_frames_per_packet * channels)
            result.buffer.shrink_to_fit();
        result.channels = info.channels;
        result.sample_rate = static_cast<std::int32_t>(info.sample_rate);
    }
    if (result.buffer.empty())
        throw resource_loading_error(decoder_domain, ogg_decode_failed, name);
    return result;
}

} // namespace zvl
