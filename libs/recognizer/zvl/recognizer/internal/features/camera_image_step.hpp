#pragma once

// Features that rewrite the camera image (the retouching passes, nails) run
// on one frame side by side. Each reads the newest camera image, writes its
// change into a copy and appends the copy as the newer one; if two did that
// at once, the later append would drop the other's change. The read, the
// write and the append therefore happen as one step, one feature at a time,
// so every feature builds on the one before it. The slow work (the
// networks) stays outside the step.

#include <mutex>

namespace zvl::features {

// Held from reading the newest camera image until the rewritten copy is
// appended to the frame.
[[nodiscard]] std::unique_lock<std::mutex> camera_image_step();

} // namespace zvl::features
