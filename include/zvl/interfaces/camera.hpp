#pragma once

#include <zvl/interfaces/camera_parameters.hpp>
#include <zvl/sdk_export.h>

namespace zvl::interfaces {

// The scene camera: the projection every effect shader receives and the
// frame size it was computed for.
class ZVL_SDK_EXPORT camera {
public:
    virtual ~camera() = default;

    // Stores the parameters and recomputes the projection (near 1, far
    // 1000). A 0 frame side counts as 1 for the matrix but is stored as
    // given.
    virtual void set_parameters(const camera_parameters& parameters) = 0;
    virtual camera_parameters get_parameters() const = 0;
};

} // namespace zvl::interfaces
