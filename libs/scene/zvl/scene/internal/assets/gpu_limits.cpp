#include "zvl/scene/internal/assets/gpu_limits.hpp"

#include <zvl/fxr/gl/gl_functions.hpp>

#include <initializer_list>

namespace zvl::assets {

namespace {

constexpr std::int32_t k_min_texture_size = 16384; // OpenGL 4.1 GL_MAX_TEXTURE_SIZE minimum
constexpr std::int32_t k_min_samples = 4;          // OpenGL 4.1 GL_MAX_SAMPLES minimum

std::int32_t query(GLenum name, std::int32_t fallback)
{
    if (gl::glGetIntegerv == nullptr)
        return fallback;
    GLint value = 0;
    gl::glGetIntegerv(name, &value);
    // No current context leaves the value untouched.
    return value > 0 ? value : fallback;
}

} // namespace

gpu_limits current_gpu_limits()
{
    return {query(GL_MAX_TEXTURE_SIZE, k_min_texture_size), query(GL_MAX_SAMPLES, k_min_samples)};
}

std::int32_t supported_samples_count(std::int32_t requested, std::int32_t max_samples)
{
    for (std::int32_t count : {8, 4, 2})
        if (count <= requested && count <= max_samples)
            return count;
    return 1;
}

} // namespace zvl::assets
