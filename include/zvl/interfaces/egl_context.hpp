#pragma once

#include <zvl/sdk_export.h>

#include <memory>

namespace zvl::interfaces {

// A GPU context the system would own itself. On this platform the system
// owns none: every holder answers that it has no context.
class ZVL_SDK_EXPORT egl_context {
public:
    // A new holder; the sizes are ignored.
    static std::shared_ptr<egl_context> create(int width, int height);

    virtual ~egl_context() = default;
    virtual bool has_context() = 0;
    virtual void activate() = 0;
    virtual void deactivate() = 0;
};

} // namespace zvl::interfaces
