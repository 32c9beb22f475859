#pragma once

#include <zvl/sdk_export.h>

#include <cstdint>
#include <memory>
#include <string>

namespace zvl::interfaces {

class mesh;

// One tracked hand of an effect: the mesh drawn on it and the gesture seen
// on it in the current frame (0 none, 1 like, 2 ok, 3 palm, 4 rock, 5
// victory). The gesture is written by the scene each frame.
class ZVL_SDK_EXPORT hand {
public:
    virtual ~hand() = default;

    virtual std::string get_name() const = 0;
    virtual void set_mesh(const std::shared_ptr<mesh>& hand_mesh) = 0;
    // Empty when the hand has no mesh.
    virtual std::shared_ptr<mesh> get_mesh() const = 0;
    virtual std::int32_t get_gesture() const = 0;
};

} // namespace zvl::interfaces
