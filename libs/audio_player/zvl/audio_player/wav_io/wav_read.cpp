/*
 * Parses the headers of RIFF and Wave64 streams and then delivers their samples as signed 16-bit.
 * init_read goes front to back through a header_reader: the file header, then chunks up to the
 * format, then chunks up to the data, where the source is left standing. It fills in the wav state
 * that read_s16 depends on, so it must have succeeded first. read_s16 picks a path by the resolved
 * format tag, and each path lowers bytes_remaining by what the source returned, which keeps reads
 * inside the data chunk.
 */
#include "zvl/audio_player/wav_io/wav.hpp"

#include "zvl/audio_player/wav_io/internal/adpcm.hpp"
#include "zvl/audio_player/wav_io/internal/sample_conversion.hpp"
#include "zvl/audio_player/wav_io/internal/w64_guids.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace zvl::wav_io {

namespace {

constexpr std::uint32_t riff_chunk_header_bytes = 8;
constexpr std::uint32_t w64_chunk_header_bytes = 24;
// The seek callback takes a signed 32-bit offset, so this is the longest single step forward.
constexpr std::int32_t max_relative_seek = 0x7FFFFFFF;
// Bytes of the format block before the extension size.
constexpr std::uint64_t fmt_base_bytes = 16;
constexpr std::uint16_t fmt_extensible_bytes = 22;
constexpr std::size_t work_buffer_bytes = 4096;

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t le64(const std::uint8_t* p) { return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32); }

// Saturates because the factors come from file headers or the caller. A product that wrapped could
// look small, whereas the maximum loses every later std::min against a real limit.
std::uint64_t mul_saturated(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

// Reads the stream's header bytes while init_read keeps the running position.
struct header_reader {
    read_proc on_read;
    seek_proc on_seek;
    void* user;
    wav_io::container container;
    std::uint64_t position = 0;

    // Counts the bytes of a short read too, so position matches the source even on failure.
    bool read(void* out, std::size_t n)
    {
        const std::size_t got = on_read(user, out, n);
        position += got;
        return got == n;
    }

    // Skips n bytes in seeks of at most max_relative_seek bytes each.
    bool skip(std::uint64_t n)
    {
        // A skip of 5 GiB takes three seeks: two of 2147483647 bytes and one of 1073741826. If one
        // fails, position still includes those that succeeded.
        while (n > 0) {
            const auto step = static_cast<std::int32_t>(std::min<std::uint64_t>(n, max_relative_seek));
            if (!on_seek(user, step, seek_origin::current))
                return false;
            position += static_cast<std::uint64_t>(step);
            n -= static_cast<std::uint64_t>(step);
        }
        return true;
    }

    // A chunk header in a form common to both containers. RIFF fills only the first 4 bytes of id,
    // and is() compares only those.
    struct chunk {
        std::uint8_t id[16] = {};
        std::uint64_t size = 0; // of the chunk data
        std::uint32_t padding = 0;
    };

    bool read_chunk_header(chunk& c)
    {
        std::uint8_t raw[w64_chunk_header_bytes];
        if (container == container::riff) {
            if (!read(raw, riff_chunk_header_bytes))
                return false;
            std::memcpy(c.id, raw, 4);
            c.size = le32(raw + 4);
            // RIFF chunks are padded to an even length, and the padding is not part of the stored
            // size.
            c.padding = static_cast<std::uint32_t>(c.size % 2);
            return true;
        }
        if (!read(raw, w64_chunk_header_bytes))
            return false;
        std::memcpy(c.id, raw, 16);
        const std::uint64_t size = le64(raw + 16);
        // The Wave64 size counts its own header; a smaller one is corrupt.
        if (size < w64_chunk_header_bytes)
            return false;
        c.size = size - w64_chunk_header_bytes;
        // Wave64 chunks are padded to multiples of 8: 20 data bytes need 4 more, and 16 need none
        // because of the outer % 8.
        c.padding = static_cast<std::uint32_t>((8 - c.size % 8) % 8);
        return true;
    }

    bool is(const chunk& c, const char* riff_id, const std::uint8_t* w64_guid) const
    {
        return container == container::riff ? std::memcmp(c.id, riff_id, 4) == 0 : std::memcmp(c.id, w64_guid, 16) == 0;
    }
};

bool read_riff_header(header_reader& r)
{
    std::uint8_t id[4];
    if (!r.read(id, 4))
        return false;
    if (std::memcmp(id, "RIFF", 4) == 0) {
        r.container = container::riff;
        std::uint8_t rest[8];
        if (!r.read(rest, 8))
            return false;
        return le32(rest) >= 36 && std::memcmp(rest + 4, "WAVE", 4) == 0;
    }
    // Wave64 opens with a 16-byte GUID whose first 4 bytes spell the same word in lower case, so
    // the case tells the containers apart. The 36 bytes that follow are the GUID's other 12, an
    // 8-byte size and the 16-byte wave GUID.
    if (std::memcmp(id, "riff", 4) == 0) {
        r.container = container::w64;
        std::uint8_t rest[36];
        if (!r.read(rest, 36))
            return false;
        return std::memcmp(rest, w64_guid_riff + 4, 12) == 0 && le64(rest + 12) >= 80 &&
               std::memcmp(rest + 20, w64_guid_wave, 16) == 0;
    }
    return false;
}

bool read_fmt_chunk(header_reader& r, fmt_block& fmt)
{
    header_reader::chunk c;
    for (;;) {
        if (!r.read_chunk_header(c))
            return false;
        if (r.is(c, "fmt ", w64_guid_fmt))
            break;
        // Chunks ahead of the format are passed over. Unlike in find_data_chunk, a failed skip
        // ends the search here.
        if (!r.skip(c.size + c.padding))
            return false;
    }
    if (c.size < fmt_base_bytes)
        return false;

    std::uint8_t raw[fmt_base_bytes];
    if (!r.read(raw, sizeof raw))
        return false;
    fmt.format_tag = le16(raw);
    fmt.channels = le16(raw + 2);
    fmt.sample_rate = le32(raw + 4);
    fmt.avg_bytes_per_sec = le32(raw + 8);
    fmt.block_align = le16(raw + 12);
    fmt.bits_per_sample = le16(raw + 14);

    std::uint64_t consumed = fmt_base_bytes;
    if (c.size > fmt_base_bytes) {
        std::uint8_t ext_size[2];
        if (!r.read(ext_size, 2))
            return false;
        fmt.extended_size = le16(ext_size);
        // Tracks how much of the chunk has been accounted for, including the extension still to be
        // read. A chunk of 18 bytes with an empty extension ends exactly here; one of 17 is
        // refused by the next check.
        consumed += 2 + fmt.extended_size;
        // An extension that claims more than its chunk holds is corrupt.
        if (consumed > c.size)
            return false;
        // Only the extensible format has its extension parsed, since the real format tag is inside
        // it. Other extensions are skipped by their stated length.
        if (fmt.extended_size > 0 && fmt.format_tag == format_tag::extensible) {
            if (fmt.extended_size != fmt_extensible_bytes)
                return false;
            std::uint8_t ext[fmt_extensible_bytes];
            if (!r.read(ext, sizeof ext))
                return false;
            fmt.valid_bits_per_sample = le16(ext);
            fmt.channel_mask = le32(ext + 2);
            std::memcpy(fmt.sub_format, ext + 6, 16);
        } else if (!r.skip(fmt.extended_size)) {
            return false;
        }
    }
    // Cannot wrap below zero, because consumed was checked against the chunk size. It leaves the
    // source at the next chunk header.
    return r.skip(c.size - consumed + c.padding);
}

// Finds the data chunk; returns its data size. A "fact" chunk on the way
// gives the fact sample count.
bool find_data_chunk(header_reader& r, std::uint16_t translated_tag, std::uint64_t& fact_count,
                     std::uint64_t& data_size)
{
    header_reader::chunk c;
    for (;;) {
        if (!r.read_chunk_header(c))
            return false;
        // The data bytes are not skipped or read, so the source is left at the first of them.
        if (r.is(c, "data", w64_guid_data)) {
            data_size = c.size;
            return true;
        }
        std::uint64_t rest = c.size;
        if (r.is(c, "fact", w64_guid_fact)) {
            // The count is 4 bytes wide in RIFF and 8 in Wave64. In RIFF it is used only for
            // Microsoft ADPCM; for other formats fact_count keeps the caller's value, and
            // init_read passes 0, meaning no count.
            const std::size_t count_bytes = r.container == container::riff ? 4 : 8;
            std::uint8_t raw[8];
            if (c.size >= count_bytes) {
                if (!r.read(raw, count_bytes))
                    return false;
                // These bytes have been read already, so the skip below must not cover them again.
                rest -= count_bytes;
                if (r.container == container::w64)
                    fact_count = le64(raw);
                else if (translated_tag == format_tag::ms_adpcm)
                    fact_count = le32(raw);
            }
        }
        // A skip that fails leaves the stream where it stands; the search
        // reads on from there.
        r.skip(rest + c.padding);
    }
}

std::uint64_t read_pcm16(wav& w, std::uint64_t n, std::int16_t* out)
{
    // For a huge n the byte count saturates, and bytes_remaining then sets the limit.
    const std::uint64_t want = std::min(w.bytes_remaining, mul_saturated(n, 2));
    // Reads straight into the caller's buffer without a conversion step, which relies on the host
    // being little-endian like the source.
    const std::size_t got = w.on_read(w.user_data, out, static_cast<std::size_t>(want));
    w.bytes_remaining -= got;
    return got / 2;
}

std::uint64_t read_converted(wav& w, std::uint64_t n, std::int16_t* out)
{
    const std::uint32_t bytes_per_sample = w.bytes_per_sample;
    std::uint8_t work[work_buffer_bytes];
    std::uint64_t delivered = 0;
    while (delivered < n) {
        // Asks for whole samples only: with 3 bytes each, 4096 / 3 = 1365 samples fill 4095 bytes.
        // The divisor is at least 1 because init_read refuses a block align smaller than the
        // channel count.
        const std::uint64_t k = std::min<std::uint64_t>(n - delivered, work_buffer_bytes / bytes_per_sample);
        // Happens when a single sample is wider than the work buffer; without this exit the loop
        // would make no progress.
        if (k == 0)
            break;
        const std::uint64_t want = std::min<std::uint64_t>(w.bytes_remaining, k * bytes_per_sample);
        const std::size_t got = w.on_read(w.user_data, work, static_cast<std::size_t>(want));
        w.bytes_remaining -= got;
        // Ends the loop at the end of the data, when the request and the result are both 0, and
        // when the source has less than one sample left.
        if (got < bytes_per_sample)
            break;
        const std::size_t count = got / bytes_per_sample;
        std::int16_t* dst = out + delivered;
        switch (w.translated_format_tag) {
        case format_tag::pcm:
            pcm_to_s16(work, count, bytes_per_sample, dst);
            break;
        case format_tag::ieee_float:
            float_to_s16(work, count, bytes_per_sample, dst);
            break;
        case format_tag::alaw:
            // These tables of companded values are defined for one byte per sample. Wider samples
            // are still consumed and counted, but come out as silence.
            if (bytes_per_sample == 1)
                alaw_to_s16(work, count, dst);
            else
                std::fill_n(dst, count, std::int16_t{0});
            break;
        case format_tag::mulaw:
            if (bytes_per_sample == 1)
                mulaw_to_s16(work, count, dst);
            else
                std::fill_n(dst, count, std::int16_t{0});
            break;
        }
        delivered += count;
    }
    return delivered;
}

} // namespace

// Needs the format tag, fmt, channels and bytes_per_sample to be set, so init_read calls it only
// after filling them in.
std::uint64_t sample_capacity(const wav& w, std::uint64_t data_bytes)
{
    const std::uint16_t tag = w.translated_format_tag;
    if (tag == format_tag::ms_adpcm || tag == format_tag::ima_adpcm) {
        if (w.fmt.block_align == 0)
            return 0;
        // Counts complete blocks only. For mono IMA with 256-byte blocks, 1000 data bytes hold 3
        // blocks, so 3 * 505 = 1515 samples.
        return mul_saturated(data_bytes / w.fmt.block_align,
                             adpcm_samples_per_block(tag, w.fmt.block_align, w.channels));
    }
    return w.bytes_per_sample == 0 ? 0 : data_bytes / w.bytes_per_sample;
}

bool init_read(wav& w, read_proc on_read, seek_proc on_seek, void* user_data)
{
    if (on_read == nullptr || on_seek == nullptr)
        return false;
    // Clears what an earlier stream left behind, including cached ADPCM samples. If the headers
    // turn out bad, w has no callbacks set.
    w = wav{};

    header_reader r{on_read, on_seek, user_data, container::riff};
    if (!read_riff_header(r))
        return false;

    fmt_block fmt;
    if (!read_fmt_chunk(r, fmt))
        return false;
    if (fmt.sample_rate == 0 || fmt.channels == 0 || fmt.bits_per_sample == 0 || fmt.block_align == 0)
        return false;
    // In the extensible format, the first two bytes of the sub-format GUID hold the actual format
    // tag.
    const std::uint16_t translated_tag =
        fmt.format_tag == format_tag::extensible ? le16(fmt.sub_format) : fmt.format_tag;

    std::uint64_t fact_count = 0;
    std::uint64_t data_size = 0;
    if (!find_data_chunk(r, translated_tag, fact_count, data_size))
        return false;

    w.on_read = on_read;
    w.on_seek = on_seek;
    w.user_data = user_data;
    w.container = r.container;
    w.fmt = fmt;
    w.sample_rate = fmt.sample_rate;
    w.channels = fmt.channels;
    w.bits_per_sample = fmt.bits_per_sample;
    w.translated_format_tag = translated_tag;
    // Taken from the block align and not from the bit depth, so samples stored in wider containers
    // are stepped over correctly: 20-bit stereo with a block align of 6 gives 3 bytes.
    w.bytes_per_sample = static_cast<std::uint16_t>(fmt.block_align / fmt.channels);
    w.data_chunk_size = data_size;
    w.bytes_remaining = data_size;
    // The position just after the data chunk's header. A RIFF file with a 16-byte format chunk
    // directly followed by the data gives 12 + 24 + 8 = 44.
    w.data_chunk_position = r.position;
    if (fmt.block_align < fmt.channels)
        return false;

    if (translated_tag == format_tag::ms_adpcm || translated_tag == format_tag::ima_adpcm) {
        // An ADPCM block does not divide into whole bytes per sample, so the per-sample width has
        // no meaning here.
        w.bytes_per_sample = 0;
        // The block decoders keep state for two channels and index it by channel without a check.
        if (fmt.channels > 2)
            return false;
        // A block align below the block headers cannot hold one block.
        if (adpcm_samples_per_block(translated_tag, fmt.block_align, fmt.channels) == 0)
            return false;
    }

    // The fact count is only believed as far as the data chunk can hold it.
    const std::uint64_t capacity = sample_capacity(w, data_size);
    // The fact chunk counts samples per channel while the total counts all channels: 1000 in
    // stereo means 2000, cut to the capacity if that is lower.
    w.total_sample_count = fact_count != 0 ? std::min(mul_saturated(fact_count, fmt.channels), capacity) : capacity;
    return true;
}

std::uint64_t read_s16(wav* w, std::uint64_t n, std::int16_t* out)
{
    if (w == nullptr || out == nullptr || n == 0)
        return 0;
    switch (w->translated_format_tag) {
    case format_tag::pcm:
        // 16-bit PCM already has the output's layout, so it takes the direct path; other widths go
        // through the work buffer.
        if (w->bytes_per_sample == 2)
            return read_pcm16(*w, n, out);
        return read_converted(*w, n, out);
    case format_tag::ieee_float:
    case format_tag::alaw:
    case format_tag::mulaw:
        return read_converted(*w, n, out);
    case format_tag::ms_adpcm:
    case format_tag::ima_adpcm:
        return read_adpcm_s16(*w, n, out);
    // init_read accepts format tags it does not know, so such a stream opens but delivers no
    // samples.
    default:
        return 0;
    }
}

} // namespace zvl::wav_io
