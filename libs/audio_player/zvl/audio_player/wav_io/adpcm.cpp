/*
 * Turns Microsoft and IMA ADPCM blocks into interleaved signed 16-bit samples. read_adpcm_s16
 * drives the work: whenever the cache in w.adpcm is used up, load_block fetches one block through
 * on_read and passes it to the decoder for the stream's format, and the caller is then served from
 * that cache, over several calls if need be. Block headers seed the decoder state afresh, so no
 * predictor or step size carries over between blocks. The state arrays have room for two channels,
 * a limit that init_read enforces. adpcm_samples_per_block works from sizes alone and decodes
 * nothing.
 */
#include "zvl/audio_player/wav_io/internal/adpcm.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace zvl::wav_io {

namespace {

// Weights for the newest and the second newest sample in units of 1/256, picked by a byte in the
// block header. The pair {512, -256} continues a straight line: 90 followed by 100 predicts (100 *
// 512 - 90 * 256) >> 8 = 110.
constexpr std::int32_t ms_coefficients[7][2] = {
    {256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232},
};
// Step size factors in units of 1/256, indexed by the raw nibble (0 to 15) and not by its signed
// value. Nibble 8, which stands for -8, multiplies the step by 768 / 256 = 3.
constexpr std::int32_t ms_adaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                            768, 614, 512, 409, 307, 230, 230, 230};
constexpr std::int64_t ms_min_delta = 16;
// Keeps the step size of a hostile stream, which can triple with every
// nibble, from overflowing; no encoder comes near it.
constexpr std::int64_t ms_max_delta = 0x7FFFFF;

constexpr std::int32_t ima_steps[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr std::int32_t ima_index_steps[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
constexpr std::int32_t ima_max_step_index = 88;
// Bytes of one channel's group in an IMA block: 8 samples.
constexpr std::size_t ima_group_bytes = 4;

std::int16_t clamp16(std::int64_t v) { return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767)); }

// The detour through uint16_t lets the top bit become the sign: bytes FF FF give 65535 and then
// -1.
std::int16_t le16s(const std::uint8_t* p)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

struct ms_channel {
    std::int32_t coefficient[2];
    std::int64_t delta;
    std::int32_t sample1; // newest
    std::int32_t sample2;

    // Adds the signed nibble times the step size to a prediction from the last two samples, then
    // adapts the step. With coefficients {256, 0}, sample1 = 100 and delta = 16, nibble 15 means
    // -1 and yields 100 - 16 = 84; the new delta, (230 * 16) >> 8 = 14, is raised to the minimum
    // of 16.
    std::int16_t decode(std::uint8_t nibble)
    {
        const std::int32_t signed_nibble = nibble >= 8 ? nibble - 16 : nibble;
        const std::int64_t predicted = (static_cast<std::int64_t>(sample1) * coefficient[0] +
                                        static_cast<std::int64_t>(sample2) * coefficient[1]) >>
                                       8;
        const std::int16_t sample = clamp16(predicted + signed_nibble * delta);
        // The clamped sample feeds the next prediction, and sample1 must move to sample2 before it
        // is overwritten.
        sample2 = sample1;
        sample1 = sample;
        // This product needs 64 bits: 768 times the largest delta is about 6.4 billion.
        delta = std::clamp<std::int64_t>((ms_adaptation[nibble] * delta) >> 8, ms_min_delta, ms_max_delta);
        return sample;
    }
};

// Decodes the bytes of one Microsoft ADPCM block into out; false when the
// block is unusable.
bool decode_ms_block(const std::uint8_t* block, std::size_t size, std::uint32_t channels,
                     std::vector<std::int16_t>& out)
{
    // Covers all header reads below, which advance p without further checks. A short last block
    // passes as long as its headers are whole.
    if (size < ms_adpcm_header_bytes * channels)
        return false;
    // Header fields are stored field by field across the channels.
    std::array<ms_channel, 2> state{};
    const std::uint8_t* p = block;
    for (std::uint32_t c = 0; c < channels; ++c, ++p) {
        // The byte indexes a table of seven rows, so it is checked before use. Nothing has been
        // added to out at this point.
        if (*p >= std::size(ms_coefficients))
            return false;
        state[c].coefficient[0] = ms_coefficients[*p][0];
        state[c].coefficient[1] = ms_coefficients[*p][1];
    }
    for (std::uint32_t c = 0; c < channels; ++c, p += 2)
        state[c].delta = le16s(p);
    for (std::uint32_t c = 0; c < channels; ++c, p += 2)
        state[c].sample1 = le16s(p);
    for (std::uint32_t c = 0; c < channels; ++c, p += 2)
        state[c].sample2 = le16s(p);

    // The two header samples are output too, older one first, so that they precede the decoded
    // ones in time order.
    for (std::uint32_t c = 0; c < channels; ++c)
        out.push_back(static_cast<std::int16_t>(state[c].sample2));
    for (std::uint32_t c = 0; c < channels; ++c)
        out.push_back(static_cast<std::int16_t>(state[c].sample1));

    // Each byte holds two samples, high nibble first; in stereo the high
    // nibble is the left channel.
    for (const std::uint8_t* end = block + size; p < end; ++p) {
        out.push_back(state[0].decode(*p >> 4));
        // With one channel, channels - 1 is 0, so both nibbles go through the same state in turn;
        // with two, the low nibble belongs to the right channel.
        out.push_back(state[channels - 1].decode(*p & 0x0F));
    }
    return true;
}

// One channel's running state. predictor stays within 16 bits and step_index within 0 to 88, the
// bounds of ima_steps.
struct ima_channel {
    std::int32_t predictor;
    std::int32_t step_index;

    // Builds the difference from shifted parts of the step, with bit 3 of the nibble as the sign.
    // At step_index 0 the step is 7, so nibble 5 gives 0 + 1 + 7 = 8 and moves the index to 4;
    // nibble 13 gives -8 and the same index.
    std::int16_t decode(std::uint8_t nibble)
    {
        const std::int32_t step = ima_steps[step_index];
        std::int32_t diff = step >> 3;
        if (nibble & 1)
            diff += step >> 2;
        if (nibble & 2)
            diff += step >> 1;
        if (nibble & 4)
            diff += step;
        if (nibble & 8)
            diff = -diff;
        predictor = clamp16(predictor + diff);
        step_index = std::clamp(step_index + ima_index_steps[nibble], 0, ima_max_step_index);
        return static_cast<std::int16_t>(predictor);
    }
};

bool decode_ima_block(const std::uint8_t* block, std::size_t size, std::uint32_t channels,
                      std::vector<std::int16_t>& out)
{
    if (size < ima_adpcm_header_bytes * channels)
        return false;
    std::array<ima_channel, 2> state{};
    const std::uint8_t* p = block;
    for (std::uint32_t c = 0; c < channels; ++c, p += ima_adpcm_header_bytes) {
        state[c].predictor = le16s(p);
        // The header byte can be as high as 255, while decode indexes ima_steps without a check of
        // its own.
        state[c].step_index = std::clamp<std::int32_t>(p[2], 0, ima_max_step_index);
        out.push_back(static_cast<std::int16_t>(state[c].predictor));
    }
    // Data comes in groups of 4 bytes (8 samples, low nibble first) per
    // channel, channel after channel.
    const std::size_t group = ima_group_bytes * channels;
    // Only whole groups are decoded; bytes at the end that do not fill a group for every channel
    // are left out.
    for (const std::uint8_t* end = block + size; end - p >= static_cast<std::ptrdiff_t>(group); p += group) {
        const std::size_t first = out.size();
        out.resize(first + 8 * channels);
        for (std::uint32_t c = 0; c < channels; ++c) {
            const std::uint8_t* bytes = p + c * ima_group_bytes;
            for (std::size_t j = 0; j < 8; ++j) {
                const std::uint8_t byte = bytes[j / 2];
                // Interleaves while decoding one channel at a time: in stereo, sample 3 of the
                // right channel goes to first + 3 * 2 + 1.
                out[first + j * channels + c] = state[c].decode(j % 2 == 0 ? byte & 0x0F : byte >> 4);
            }
        }
    }
    return true;
}

// Reads and decodes the next block into the cache; false at the end.
bool load_block(wav& w)
{
    auto& s = w.adpcm;
    s.cache.clear();
    s.cache_position = 0;
    s.block.resize(w.fmt.block_align);
    // Never asks for more than is left of the data chunk, so the last block may be shorter than
    // block_align.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(w.bytes_remaining, s.block.size()));
    // At the end of the data the callback is not called; the decoder then gets a size of 0 and
    // refuses it, which ends the stream.
    const std::size_t got = want == 0 ? 0 : w.on_read(w.user_data, s.block.data(), want);
    w.bytes_remaining -= got;
    if (w.translated_format_tag == format_tag::ms_adpcm)
        return decode_ms_block(s.block.data(), got, w.channels, s.cache) && !s.cache.empty();
    return decode_ima_block(s.block.data(), got, w.channels, s.cache) && !s.cache.empty();
}

} // namespace

std::uint64_t adpcm_samples_per_block(std::uint16_t format_tag, std::uint16_t block_align, std::uint16_t channels)
{
    if (format_tag == format_tag::ms_adpcm) {
        if (block_align < ms_adpcm_header_bytes * channels)
            return 0;
        // Each channel's 7 header bytes carry 2 samples, and each later byte carries 2 as well, so
        // the header counts as if it were 1 data byte per channel. Mono with 256 bytes: (256 - 6)
        // * 2 = 500, which is 2 + 249 * 2.
        return (static_cast<std::uint64_t>(block_align) - 6u * channels) * 2;
    }
    if (block_align < ima_adpcm_header_bytes * channels)
        return 0;
    // Two samples per data byte plus the one in each channel's header: 256 bytes in mono give 252
    // * 2 + 1 = 505.
    return (static_cast<std::uint64_t>(block_align) - 4u * channels) * 2 + channels;
}

std::uint64_t read_adpcm_s16(wav& w, std::uint64_t n, std::int16_t* out)
{
    auto& s = w.adpcm;
    std::uint64_t delivered = 0;
    while (delivered < n && s.samples_delivered < w.total_sample_count) {
        // Also true before the first block, when the position and the cache size are both 0.
        if (s.cache_position == s.cache.size() && !load_block(w))
            break;
        // The smallest of what the caller still wants, what the stream may still deliver and what
        // the cache holds. The second bound drops surplus samples when the total ends inside a
        // block.
        const std::uint64_t count = std::min({n - delivered, w.total_sample_count - s.samples_delivered,
                                              static_cast<std::uint64_t>(s.cache.size() - s.cache_position)});
        std::memcpy(out + delivered, s.cache.data() + s.cache_position, count * sizeof(std::int16_t));
        s.cache_position += count;
        s.samples_delivered += count;
        delivered += count;
    }
    return delivered;
}

} // namespace zvl::wav_io
