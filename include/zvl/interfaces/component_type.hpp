#pragma once

#include <cstdint>

namespace zvl::interfaces {

// The kind of a scene component; an entity holds at most one of each.
// Scripts see the first four values.
enum class component_type : std::int32_t {
    face_tracker = 0,
    transformation = 1,
    mesh_instance = 2,
    // Plain and beauty face morphing alike.
    face_morphing = 3,
    hand_tracker = 4,
    body_tracker = 5,
};

} // namespace zvl::interfaces
