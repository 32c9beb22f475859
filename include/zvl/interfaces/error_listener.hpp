#pragma once

#include <zvl/sdk_export.h>

#include <string>

namespace zvl::interfaces {

// Receives the errors of the effect manager and of the effects it loads:
// the failing component's domain ("effect_manager", "effect") and the
// message. Called on the thread of the failing operation. A listener
// called on a background load's thread may let go of the last reference to
// the player; one called inside a call on the player (a draw, a
// synchronous load) must not.
class ZVL_SDK_EXPORT error_listener {
public:
    virtual ~error_listener() = default;
    virtual void on_error(const std::string& domain, const std::string& message) = 0;
};

} // namespace zvl::interfaces
