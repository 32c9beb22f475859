#pragma once

#include <cstdint>

namespace zvl {

class entity;
class frame_data;

namespace interfaces {
class scene;
}

// Bones driven from the frame instead of from a mesh's stored tracks. A
// mesh instance that has one plays no skeletal animation.
class procedural_mesh_animation {
public:
    virtual ~procedural_mesh_animation() = default;

    // Once per frame from the mesh animation updater, render thread. The
    // entity is the one that holds the mesh instance.
    virtual void animate(entity& owner, interfaces::scene& scene, frame_data& frame, std::int64_t time_ns) = 0;
};

} // namespace zvl
