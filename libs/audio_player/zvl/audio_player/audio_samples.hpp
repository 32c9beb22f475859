#pragma once

#include <cstdint>
#include <vector>

namespace zvl {

// Decoded sound: interleaved signed 16-bit samples.
struct audio_samples {
    std::vector<std::int16_t> buffer;
    std::int32_t channels = 0;
    std::int32_t sample_rate = 0; // sample frames per second
};

} // namespace zvl
