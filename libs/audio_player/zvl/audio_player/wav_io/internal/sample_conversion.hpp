#pragma once

#include <cstddef>
#include <cstdint>

// Conversions of little-endian source samples to signed 16-bit.
namespace zvl::wav_io {

// PCM of bytes_per_sample bytes (unsigned when 1 byte, signed otherwise).
void pcm_to_s16(const std::uint8_t* in, std::size_t count, std::uint32_t bytes_per_sample, std::int16_t* out);

// IEEE float of 4 or 8 bytes, clamped to [-1, 1].
void float_to_s16(const std::uint8_t* in, std::size_t count, std::uint32_t bytes_per_sample, std::int16_t* out);

// ITU-T G.711 expansions, one byte per sample.
void alaw_to_s16(const std::uint8_t* in, std::size_t count, std::int16_t* out);
void mulaw_to_s16(const std::uint8_t* in, std::size_t count, std::int16_t* out);

} // namespace zvl::wav_io
