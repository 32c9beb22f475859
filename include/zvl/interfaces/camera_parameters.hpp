#pragma once

#include <zvl/interfaces/projection_type.hpp>

#include <cstdint>

namespace zvl::interfaces {

// What the scene camera's projection is computed from. The field of view
// is in degrees and spans the longer side of the frame; the near and far
// adjustments shift the planes derived from a tracked face and do not enter
// the camera's own projection.
struct camera_parameters {
    projection_type type = projection_type::perspective;
    float z_near = 0.f;
    float z_far = 0.f;
    float fov = 55.f;
    std::int32_t frame_width = 640;
    std::int32_t frame_height = 480;

    friend bool operator==(const camera_parameters&, const camera_parameters&) = default;
};

} // namespace zvl::interfaces
