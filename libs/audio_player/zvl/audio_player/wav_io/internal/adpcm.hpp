#pragma once

#include "zvl/audio_player/wav_io/wav.hpp"

#include <cstdint>

namespace zvl::wav_io {

// Per-channel block header sizes: Microsoft ADPCM has a predictor index, a
// delta and two initial samples; IMA ADPCM a predictor, a step index and a
// reserved byte.
inline constexpr std::uint32_t ms_adpcm_header_bytes = 7;
inline constexpr std::uint32_t ima_adpcm_header_bytes = 4;

// Samples (all channels counted) that one block of the stream holds; 0 when
// the block align cannot even hold the block headers.
std::uint64_t adpcm_samples_per_block(std::uint16_t format_tag, std::uint16_t block_align, std::uint16_t channels);

// Decodes up to n samples block by block; stops at the stream's total
// sample count or when a block cannot be read.
std::uint64_t read_adpcm_s16(wav& w, std::uint64_t n, std::int16_t* out);

} // namespace zvl::wav_io
