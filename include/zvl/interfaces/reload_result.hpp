#pragma once

#include <zvl/interfaces/effect.hpp>
#include <zvl/sdk_export.h>

#include <memory>

namespace zvl::interfaces {

// What reload_config did: applied the configuration to the running effect,
// or started a background load of the effect with it.
class ZVL_SDK_EXPORT reload_result {
public:
    virtual ~reload_result() = default;

    // The running effect when applied in place, otherwise the loading one.
    virtual std::shared_ptr<effect> get_effect() = 0;
    virtual bool applied_in_place() = 0;
};

} // namespace zvl::interfaces
