#pragma once

#include <cstdint>

namespace zvl::interfaces {

// The GPU back end a player draws with; chosen process-wide before players
// are created.
enum class render_backend_type : std::int32_t { opengl = 0, metal = 1 };

} // namespace zvl::interfaces
