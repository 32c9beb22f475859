/*
 * Tells orthographic from perspective projection by fixed 32-bit values, 0 and 1.
 */
#pragma once

#include <cstdint>

namespace zvl::interfaces {

enum class projection_type : std::int32_t { orthographic = 0, perspective = 1 };

} // namespace zvl::interfaces
