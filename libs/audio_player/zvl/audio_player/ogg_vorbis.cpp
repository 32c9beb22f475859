// Ogg Vorbis decoding: libogg splits the file into the packets of its first
// logical stream and libvorbis decodes them. Both were written for streams
// from untrusted sources; what is added here are bounds on the tables a
// setup header may make the decoder build and on the samples a stream may
// decode to, and a defined conversion of the decoded floats.
#include "zvl/audio_player/audio_decoder.hpp"
#include "zvl/audio_player/internal/vorbis_setup.hpp"

#include "zvl/utils/errors.hpp"

#include <vorbis/codec.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace zvl {

namespace {

constexpr const char* decoder_domain = "audio_decoder";
constexpr const char* ogg_decode_failed = "Failed to decode ogg/vorbis file";

// Bytes handed to the Ogg reader at a time: its buffer then holds a chunk
// and at most one page (under 64 KiB), whatever the file's size.
constexpr std::size_t chunk_bytes = 64 * 1024;
// Channels of a stream at most, as effect sounds have always been limited
// to; a stream of more would only multiply what a hostile file of one-byte
// packets decodes to.
constexpr int max_channels = 16;
// Samples (all channels counted) a stream may decode to: 128 MiB, over 12
// minutes of stereo sound at 44.1 kHz. A packet of one byte may stand for
// 4,096 frames of every channel, so without a bound a file of a few
// kilobytes could decode to gigabytes.
constexpr std::uint64_t max_samples = std::uint64_t{1} << 26;

// A decoded sample in [-1, 1] as 16 bits, rounded to nearest as
// libvorbisfile's 16-bit output is. Anything beyond full scale clamps to it and a NaN
// (which no valid stream makes) is silence: out-of-range floats have no
// defined conversion to integers.
inline std::int16_t to_sample(float value)
{
    float scaled = value * 32768.0f;
    scaled = scaled == scaled ? scaled : 0.0f;
    // With the bound first, these compile to the processor's min and max.
    scaled = std::min(32767.0f, std::max(-32768.0f, scaled));
    // Adding 1.5 * 2^23 leaves the rounded integer in the low mantissa bits.
    return static_cast<std::int16_t>(std::bit_cast<std::int32_t>(scaled + 12582912.0f) - 0x4B400000);
}

// The packets of the first logical stream, in order. Pages whose checksum
// fails are skipped, as are pages of other streams.
class packet_reader {
public:
    explicit packet_reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) { ogg_sync_init(&m_sync); }
    ~packet_reader()
    {
        if (m_started)
            ogg_stream_clear(&m_stream);
        ogg_sync_clear(&m_sync);
    }
    packet_reader(const packet_reader&) = delete;
    packet_reader& operator=(const packet_reader&) = delete;

    // 1 with the next packet (valid until the next call), 0 at the end of
    // the bytes, -1 where pages are missing before the next packet.
    int next(ogg_packet& packet)
    {
        for (;;) {
            if (m_started) {
                const int out = ogg_stream_packetout(&m_stream, &packet);
                if (out != 0)
                    return out;
            }
            if (!next_page())
                return 0;
        }
    }

private:
    bool next_page()
    {
        ogg_page page;
        for (;;) {
            const int got = ogg_sync_pageout(&m_sync, &page);
            if (got < 0)
                continue; // bytes skipped up to the next page
            if (got == 0) {
                if (m_fed == m_bytes.size())
                    return false;
                const std::size_t n = std::min(chunk_bytes, m_bytes.size() - m_fed);
                char* buffer = ogg_sync_buffer(&m_sync, static_cast<long>(n));
                if (buffer == nullptr)
                    return false;
                std::memcpy(buffer, m_bytes.data() + m_fed, n);
                ogg_sync_wrote(&m_sync, static_cast<long>(n));
                m_fed += n;
                continue;
            }
            if (!m_started) {
                ogg_stream_init(&m_stream, ogg_page_serialno(&page));
                m_started = true;
            }
            if (ogg_stream_pagein(&m_stream, &page) == 0)
                return true;
        }
    }

    std::span<const std::uint8_t> m_bytes;
    std::size_t m_fed = 0;
    ogg_sync_state m_sync;
    ogg_stream_state m_stream;
    bool m_started = false;
};

// The decoder's state, released in the reverse order of its making.
class vorbis_stream {
public:
    vorbis_stream()
    {
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    ~vorbis_stream()
    {
        if (m_block_ready)
            vorbis_block_clear(&block);
        if (m_dsp_ready)
            vorbis_dsp_clear(&dsp);
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
    vorbis_stream(const vorbis_stream&) = delete;
    vorbis_stream& operator=(const vorbis_stream&) = delete;

    // Reads the three header packets; false when the stream does not begin
    // with valid ones.
    bool read_headers(packet_reader& packets)
    {
        for (int header = 0; header < 3; ++header) {
            ogg_packet packet;
            if (packets.next(packet) != 1)
                return false;
            if (header == 2 && !vorbis_setup::within_limits({packet.packet, static_cast<std::size_t>(packet.bytes)}))
                return false;
            if (vorbis_synthesis_headerin(&info, &comment, &packet) != 0 || info.channels > max_channels)
                return false;
        }
        m_dsp_ready = vorbis_synthesis_init(&dsp, &info) == 0;
        m_block_ready = m_dsp_ready && vorbis_block_init(&dsp, &block) == 0;
        return m_block_ready;
    }

    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;

private:
    bool m_dsp_ready = false;
    bool m_block_ready = false;
};

// Frames the audio packets after the headers decode to at most: each packet
// completes the overlap of its block with the one before. Read from the
// packets' modes alone, so a stream that would decode to too many samples
// is refused before any of it is decoded.
std::uint64_t frames_at_most(std::span<const std::uint8_t> bytes, vorbis_info& info)
{
    packet_reader packets(bytes);
    ogg_packet packet;
    for (int header = 0; header < 3; ++header)
        packets.next(packet);
    std::uint64_t frames = 0;
    long previous = 0;
    for (int got; (got = packets.next(packet)) != 0;) {
        if (got < 0)
            continue;
        const long block = vorbis_packet_blocksize(&info, &packet);
        if (block > 0) {
            if (previous > 0)
                frames += static_cast<std::uint64_t>(previous / 4 + block / 4);
            previous = block;
        }
        if (packet.e_o_s)
            break;
    }
    return frames;
}

} // namespace

audio_samples audio_decoder::decode_ogg(std::span<const std::uint8_t> bytes, const std::string& name)
{
    audio_samples result;
    packet_reader packets(bytes);
    vorbis_stream vorbis;
    std::uint64_t frames = 0;
    if (vorbis.read_headers(packets) && (frames = frames_at_most(bytes, vorbis.info)) <=
                                            max_samples / static_cast<std::uint64_t>(vorbis.info.channels)) {
        const auto channels = static_cast<std::size_t>(vorbis.info.channels);
        // Sized once, so the samples are neither moved while they grow nor
        // copied again to trim them.
        result.buffer.reserve(static_cast<std::size_t>(frames) * channels);
        std::size_t delivered = 0;
        ogg_packet packet;
        for (int got; (got = packets.next(packet)) != 0;) {
            // Missing pages and a packet that does not decode are skipped:
            // the samples around them still play.
            if (got < 0)
                continue;
            if (vorbis_synthesis(&vorbis.block, &packet) == 0)
                vorbis_synthesis_blockin(&vorbis.dsp, &vorbis.block);
            float** pcm;
            for (int ready; (ready = vorbis_synthesis_pcmout(&vorbis.dsp, &pcm)) > 0;) {
                result.buffer.resize(delivered + static_cast<std::size_t>(ready) * channels);
                std::int16_t* out = result.buffer.data() + delivered;
                for (int i = 0; i < ready; ++i)
                    for (std::size_t c = 0; c < channels; ++c)
                        *out++ = to_sample(pcm[c][i]);
                delivered = result.buffer.size();
                vorbis_synthesis_read(&vorbis.dsp, ready);
            }
            // A following stream is another sound.
            if (packet.e_o_s || delivered > max_samples)
                break;
        }
        if (delivered > max_samples)
            delivered = 0; // the count above holds, unless the decoder disagrees with it
        result.buffer.resize(delivered);
        // Trimmed only when many frames were cut or did not decode.
        if (result.buffer.capacity() - delivered > std::size_t{4096} * channels)
            result.buffer.shrink_to_fit();
        result.channels = vorbis.info.channels;
        result.sample_rate = static_cast<std::int32_t>(vorbis.info.rate);
    }
    if (result.buffer.empty())
        throw resource_loading_error(decoder_domain, ogg_decode_failed, name);
    return result;
}

} // namespace zvl
