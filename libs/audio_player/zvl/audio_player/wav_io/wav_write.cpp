/*
 * Writes a RIFF or W64 stream through the caller's write and seek callbacks. `init_write` sends
 * the whole header in one piece, `write_raw` appends sample bytes and adds up how many were
 * accepted, and `uninit` pads the data and corrects the sizes. A sequential stream gets its final
 * sizes in the header, from the sample count promised at the start. Any other stream starts with
 * the sizes of an empty one and depends on `uninit` seeking back to fill them in.
 */
#include "zvl/audio_player/wav_io/wav.hpp"

#include "zvl/audio_player/wav_io/internal/w64_guids.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace zvl::wav_io {

namespace {

// The longer of the two headers: 16 + 8 + 16 for the file, 16 + 8 + 16 for the format chunk and 16
// + 8 for the data chunk's header. A RIFF header takes only 44 of these bytes.
constexpr std::size_t w64_header_bytes = 104;
// Bytes written before the data chunk's header.
constexpr std::uint64_t riff_data_header_position = 36;
constexpr std::uint64_t w64_data_header_position = 80;
// What a RIFF size counts besides the data: "WAVE", the format chunk and the
// data chunk's header.
constexpr std::uint64_t riff_size_overhead = 36;
// W64 sizes include their own GUID and size field, unlike RIFF sizes: the file size counts the
// full 104 byte header, and a chunk's size counts 24 bytes besides its content.
constexpr std::uint64_t w64_size_overhead = 104;
constexpr std::uint64_t w64_data_chunk_overhead = 24;
// The largest data size whose RIFF size still fits in 32 bits.
constexpr std::uint64_t riff_largest_data = 0xFFFFFFDC;
constexpr std::uint32_t riff_fmt_size = 16;
constexpr std::uint64_t w64_fmt_size = 40;
constexpr std::uint64_t w64_alignment = 8;

// Stores the low `bytes` bytes, lowest first, and moves `out` past them; higher bits are dropped.
// 0x1234 in two bytes becomes 34 12. `bytes` may be at most 8, the width of `value`.
void put_le(std::uint8_t*& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        *out++ = static_cast<std::uint8_t>(value >> (8 * i));
}

void put_bytes(std::uint8_t*& out, const void* bytes, std::size_t n)
{
    std::memcpy(out, bytes, n);
    out += n;
}

void put_fmt(std::uint8_t*& out, const fmt_block& fmt)
{
    put_le(out, fmt.format_tag, 2);
    put_le(out, fmt.channels, 2);
    put_le(out, fmt.sample_rate, 4);
    put_le(out, fmt.avg_bytes_per_sec, 4);
    put_le(out, fmt.block_align, 2);
    put_le(out, fmt.bits_per_sample, 2);
}

// A short write counts as a failure here; only `write_raw` carries on after one.
bool write_all(wav& w, const void* data, std::size_t n) { return w.on_write(w.user_data, data, n) == n; }

bool write_le(wav& w, std::uint64_t value, int bytes)
{
    std::uint8_t buffer[8];
    std::uint8_t* out = buffer;
    put_le(out, value, bytes);
    return write_all(w, buffer, static_cast<std::size_t>(bytes));
}

// Runs after the last data byte and the padding, because it leaves the stream position inside the
// header. A field whose seek fails is skipped, so that its value is not written over something
// else.
void patch_sizes(wav& w)
{
    const std::uint64_t data = w.data_chunk_size;
    if (w.container == container::riff) {
        // Saturates where the sum would need more than 32 bits: 0xFFFFFFDB data bytes give exactly
        // 0xFFFFFFFF, one more gives the maximum again.
        if (w.on_seek(w.user_data, 4, seek_origin::start))
            write_le(w,
                     data >= riff_largest_data ? std::numeric_limits<std::uint32_t>::max() : data + riff_size_overhead,
                     4);
        if (!w.on_seek(w.user_data, static_cast<std::int32_t>(w.data_chunk_header_position + 4), seek_origin::start))
            return;
        write_le(w, std::min<std::uint64_t>(data, std::numeric_limits<std::uint32_t>::max()), 4);
        return;
    }
    if (w.on_seek(w.user_data, 16, seek_origin::start))
        write_le(w, data + w64_size_overhead, 8);
    // The chunk's size follows its 16 byte GUID; in RIFF it follows a four character name, hence
    // the 4 there.
    if (!w.on_seek(w.user_data, static_cast<std::int32_t>(w.data_chunk_header_position + 16), seek_origin::start))
        return;
    write_le(w, data + w64_data_chunk_overhead, 8);
}

} // namespace

bool init_write(wav* w, const wav_format& format, std::uint64_t total_sample_count, bool sequential,
                write_proc on_write, seek_proc on_seek, void* user_data)
{
    if (w == nullptr || on_write == nullptr || (!sequential && on_seek == nullptr))
        return false;
    // The format chunk written below has 16 bytes and no extension, which these formats need.
    if (format.format_tag == format_tag::ms_adpcm || format.format_tag == format_tag::ima_adpcm ||
        format.format_tag == format_tag::extensible)
        return false;

    // The embedded memory destination survives: the user pointer may point
    // at it.
    const memory_write_stream memory = w->memory;
    *w = wav{};
    w->memory = memory;
    w->on_write = on_write;
    w->on_seek = on_seek;
    w->user_data = user_data;
    w->fmt.format_tag = static_cast<std::uint16_t>(format.format_tag);
    w->fmt.channels = static_cast<std::uint16_t>(format.channels);
    w->fmt.sample_rate = format.sample_rate;
    // 44100 Hz, 2 channels and 16 bits give 176400 bytes a second and a block of 4 bytes.
    w->fmt.avg_bytes_per_sec = (format.sample_rate * format.channels * format.bits_per_sample) / 8;
    w->fmt.block_align = static_cast<std::uint16_t>((format.channels * format.bits_per_sample) / 8);
    w->fmt.bits_per_sample = static_cast<std::uint16_t>(format.bits_per_sample);
    w->fmt.extended_size = 0;
    w->sequential = sequential;

    // Stays 0 for a stream that can seek, whose header then holds the sizes of an empty file until
    // `uninit`.
    std::uint64_t target = 0;
    // The count covers the samples of all channels together: one second of 44100 Hz stereo is
    // 88200 samples, at 16 bits 176400 bytes.
    if (sequential) {
        // Saturated: a count this large cannot be written anyway.
        target = total_sample_count > std::numeric_limits<std::uint64_t>::max() / 64
                     ? std::numeric_limits<std::uint64_t>::max()
                     : total_sample_count * format.bits_per_sample / 8;
        if (format.container == container::riff && target >= riff_largest_data)
            return false;
    }
    w->target_data_size = target;

    std::uint8_t header[w64_header_bytes];
    std::uint8_t* out = header;
    if (format.container == container::riff) {
        put_bytes(out, "RIFF", 4);
        put_le(out, target + riff_size_overhead, 4);
        put_bytes(out, "WAVE", 4);
        put_bytes(out, "fmt ", 4);
        put_le(out, riff_fmt_size, 4);
        put_fmt(out, w->fmt);
        put_bytes(out, "data", 4);
        put_le(out, target, 4);
        w->data_chunk_header_position = riff_data_header_position;
    } else {
        put_bytes(out, w64_guid_riff, 16);
        put_le(out, target + w64_size_overhead, 8);
        put_bytes(out, w64_guid_wave, 16);
        put_bytes(out, w64_guid_fmt, 16);
        put_le(out, w64_fmt_size, 8);
        put_fmt(out, w->fmt);
        put_bytes(out, w64_guid_data, 16);
        put_le(out, target + w64_data_chunk_overhead, 8);
        w->data_chunk_header_position = w64_data_header_position;
    }
    const std::size_t header_size = static_cast<std::size_t>(out - header);
    if (!write_all(*w, header, header_size))
        return false;

    w->container = format.container;
    w->channels = w->fmt.channels;
    w->sample_rate = format.sample_rate;
    w->bits_per_sample = w->fmt.bits_per_sample;
    w->bytes_per_sample = static_cast<std::uint16_t>(format.bits_per_sample / 8);
    w->translated_format_tag = w->fmt.format_tag;
    return true;
}

// Repeats after partial writes until everything is taken or the callback takes nothing, and
// returns the bytes taken. Only those enter `data_chunk_size`, from which `uninit` derives the
// padding and the sizes.
std::uint64_t write_raw(wav& w, const void* data, std::uint64_t bytes)
{
    if (w.on_write == nullptr || data == nullptr)
        return 0;
    const auto* from = static_cast<const std::uint8_t*>(data);
    std::uint64_t taken = 0;
    while (taken < bytes) {
        const auto asked =
            static_cast<std::size_t>(std::min<std::uint64_t>(bytes - taken, std::numeric_limits<std::size_t>::max()));
        const std::size_t n = w.on_write(w.user_data, from + taken, asked);
        w.data_chunk_size += n;
        taken += n;
        if (n == 0)
            break;
    }
    return taken;
}

void uninit(wav& w)
{
    if (w.on_write == nullptr)
        return;
    // RIFF data is padded to an even length, W64 data to a multiple of 8: 13 bytes get 3 zeros.
    // The outer remainder turns 8 into 0 when the length already fits. The padding is not added to
    // `data_chunk_size`.
    const std::uint64_t padding = w.container == container::riff
                                      ? w.data_chunk_size % 2
                                      : (w64_alignment - w.data_chunk_size % w64_alignment) % w64_alignment;
    const std::uint8_t zeros[w64_alignment] = {};
    if (padding > 0)
        w.on_write(w.user_data, zeros, static_cast<std::size_t>(padding));
    if (w.on_seek != nullptr && !w.sequential)
        patch_sizes(w);
}

} // namespace zvl::wav_io
