#pragma once

#include <zvl/sdk_export.h>

#include <cstdint>
#include <memory>
#include <string>

namespace zvl::interfaces {

class mesh;

// One tracked face slot of an effect: the index of the face it follows
// among those the face tracker reports, and the mesh drawn on it.
class ZVL_SDK_EXPORT face {
public:
    virtual ~face() = default;

    virtual std::string get_name() const = 0;
    virtual std::int32_t get_index() const = 0;
    virtual void set_index(std::int32_t index) = 0;
    virtual void set_face_mesh(const std::shared_ptr<mesh>& face_mesh) = 0;
    // Empty when the face has no mesh.
    virtual std::shared_ptr<mesh> get_face_mesh() const = 0;
};

} // namespace zvl::interfaces
