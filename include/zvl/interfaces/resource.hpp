#pragma once

#include <zvl/sdk_export.h>

#include <string>

namespace zvl::interfaces {

// A file of the effect that loads in the background from the moment it is
// created; images collect it with their load_resource.
class ZVL_SDK_EXPORT resource {
public:
    virtual ~resource() = default;

    // True once loading has finished, successfully or not; never blocks.
    virtual bool loaded() const = 0;
    // The path the resource was created with.
    virtual std::string path() const = 0;
};

} // namespace zvl::interfaces
