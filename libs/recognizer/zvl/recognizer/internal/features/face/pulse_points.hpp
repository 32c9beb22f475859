#pragma once

// The skin points of the head mesh whose colour the pulse estimate samples:
// indices into the 3308-vertex list, all within 210..3097.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zvl::features {

inline constexpr std::size_t pulse_point_count = 377;
extern const std::array<std::uint16_t, pulse_point_count> pulse_points;

} // namespace zvl::features
