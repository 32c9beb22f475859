/*
 * Converts raw sample bytes to signed 16-bit, one loop per source encoding. The functions keep no
 * state and do not check the buffers: in must hold count samples of the given width and out must
 * have room for count results. In the PCM and float versions, a width they do not handle produces
 * zeros.
 */
#include "zvl/audio_player/wav_io/internal/sample_conversion.hpp"

#include <cstring>

namespace zvl::wav_io {

namespace {

// Maps [-1, 1] onto [-32768, 32767]; values outside are clamped and NaN is
// taken as silence, so no input reaches an out-of-range conversion.
template <class F>
std::int16_t float_sample_to_s16(F x)
{
    // NaN has to be caught here, since it compares false with both bounds.
    if (x != x)
        x = 0;
    else if (x < F(-1))
        x = F(-1);
    else if (x > F(1))
        x = F(1);
    // Shifting to a non-negative range first makes the cast round down throughout. -1 gives 0 -
    // 32768, 1 gives 65535 - 32768 = 32767, and 0.5 gives 49151 - 32768 = 16383.
    return static_cast<std::int16_t>(static_cast<std::int32_t>((x + F(1)) * F(32767.5)) - 32768);
}

} // namespace

void pcm_to_s16(const std::uint8_t* in, std::size_t count, std::uint32_t bytes_per_sample, std::int16_t* out)
{
    for (std::size_t i = 0; i < count; ++i, in += bytes_per_sample) {
        if (bytes_per_sample == 1) {
            // Unsigned bytes are centred on 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
            // 32512.
            out[i] = static_cast<std::int16_t>((in[0] - 128) * 256);
        } else if (bytes_per_sample >= 2 && bytes_per_sample <= 8) {
            // The two most significant bytes of the little-endian sample.
            const std::uint8_t* top = in + bytes_per_sample - 2;
            out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(top[0] | (top[1] << 8)));
        } else {
            out[i] = 0;
        }
    }
}

void float_to_s16(const std::uint8_t* in, std::size_t count, std::uint32_t bytes_per_sample, std::int16_t* out)
{
    for (std::size_t i = 0; i < count; ++i, in += bytes_per_sample) {
        if (bytes_per_sample == 4) {
            float x;
            std::memcpy(&x, in, sizeof x);
            out[i] = float_sample_to_s16(x);
        } else if (bytes_per_sample == 8) {
            double x;
            std::memcpy(&x, in, sizeof x);
            out[i] = float_sample_to_s16(x);
        } else {
            out[i] = 0;
        }
    }
}

void alaw_to_s16(const std::uint8_t* in, std::size_t count, std::int16_t* out)
{
    for (std::size_t i = 0; i < count; ++i) {
        // A-law bytes are stored with alternate bits inverted. Byte 0xAA turns into 0xFF: segment
        // 7 and magnitude (240 + 264) << 6 = 32256, positive because the top bit is set.
        const std::uint8_t a = in[i] ^ 0x55;
        std::int32_t magnitude = (a & 0x0F) << 4;
        const std::int32_t segment = (a & 0x70) >> 4;
        if (segment == 0)
            magnitude += 8;
        else
            magnitude = (magnitude + 0x108) << (segment - 1);
        out[i] = static_cast<std::int16_t>((a & 0x80) ? magnitude : -magnitude);
    }
}

void mulaw_to_s16(const std::uint8_t* in, std::size_t count, std::int16_t* out)
{
    constexpr std::int32_t bias = 0x84;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t u = static_cast<std::uint8_t>(~in[i]);
        // The bias is added before the shift and removed after it. Byte 0xFF inverts to 0 and
        // gives 132 - 132 = 0; byte 0x00 inverts to 0xFF and gives 132 - (252 << 7) = -32124.
        const std::int32_t magnitude = (((u & 0x0F) << 3) + bias) << ((u & 0x70) >> 4);
        out[i] = static_cast<std::int16_t>((u & 0x80) ? (bias - magnitude) : (magnitude - bias));
    }
}

} // namespace zvl::wav_io
