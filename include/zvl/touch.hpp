#pragma once

#include <cstdint>
#include <unordered_map>

namespace zvl {

// One touch on the screen, in the host's view coordinates.
struct touch {
    float x = 0.f;
    float y = 0.f;
    std::int64_t id = 0;
};

// Touches keyed by their id.
using touches_t = std::unordered_map<std::int64_t, touch>;

} // namespace zvl
