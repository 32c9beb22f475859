#pragma once

#include <zvl/types/pose.hpp>
#include <zvl/utils/log.hpp>

#include <cstdint>

namespace zvl {

class frame_data;
class scene;

// One step of the scene's per-frame update: carries the frame's
// recognition results into entities, the camera, meshes and the render
// engine's parameter lists. The scene owns its updaters and runs them in a
// fixed order on the render thread; an updater keeps nothing from one
// frame to the next. Each logs "construct" and "destruct" under its class
// name.
class scene_updater : logged_object {
public:
    explicit scene_updater(const char* tag) : logged_object(tag) {}
    ~scene_updater() override = default;

    // time: frame time in nanoseconds; rotation: (x, y, z, w). The frame
    // data owns its events for the whole call, so event pointers found
    // here stay valid until it returns.
    virtual void update(scene& owner, frame_data& frame, std::int64_t time_ns, const quat& rotation) = 0;

    using logged_object::tag;
};

} // namespace zvl
