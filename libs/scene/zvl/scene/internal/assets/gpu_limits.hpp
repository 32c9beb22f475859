#pragma once

#include <cstdint>

namespace zvl::assets {

// Limits of the GPU that render-target sizes from effect content are held
// to. Read from the current OpenGL context; without one (an effect loading
// before any context exists) the minimums every OpenGL 4.1 device offers.
struct gpu_limits {
    std::int32_t max_texture_size;
    std::int32_t max_samples;
};

gpu_limits current_gpu_limits();

// The largest of 1, 2, 4 and 8 that is at most both the request and the
// limit; requests below 1 give 1.
std::int32_t supported_samples_count(std::int32_t requested, std::int32_t max_samples);

} // namespace zvl::assets
