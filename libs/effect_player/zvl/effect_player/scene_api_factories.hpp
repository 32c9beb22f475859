#pragma once

#include <zvl/js_engine/api/api_factories.hpp>

namespace zvl {

// The factories through which scripts make parameters, layers, render lists
// and components of the scene's own kind.
api_factories scene_api_factories();

} // namespace zvl
