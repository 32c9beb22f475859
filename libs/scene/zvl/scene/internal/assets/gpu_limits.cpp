/*
 * Reads the GPU's limits and fits requested sample counts to them.
 */
#include "zvl/scene/internal/assets/gpu_limits.hpp"

#include <zvl/fxr/fx_gpu.hpp>

#include <initializer_list>

namespace zvl::assets {

gpu_limits current_gpu_limits()
{
    const fxr::gpu_limits limits = fxr::current_gpu_limits();
    return {limits.max_texture_size, limits.max_samples};
}

std::int32_t supported_samples_count(std::int32_t requested, std::int32_t max_samples)
{
    // Tried from the highest down: a request of 6 with a limit of 4 gives 4.
    for (std::int32_t count : {8, 4, 2})
        if (count <= requested && count <= max_samples)
            return count;
    return 1;
}

} // namespace zvl::assets
