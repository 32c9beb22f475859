#include "zvl/recognizer/internal/features/camera_image_step.hpp"

namespace zvl::features {

std::unique_lock<std::mutex> camera_image_step()
{
    // One for every frame of every recognizer: the step is short, and the
    // writers of one frame are all that contend in practice.
    static std::mutex mutex;
    return std::unique_lock(mutex);
}

} // namespace zvl::features
