#pragma once

#include <zvl/sdk_export.h>
#include <zvl/interfaces/value_records.hpp>

#include <memory>

namespace zvl::interfaces {

class component;

// Place of an entity in its parent's space: translation, Euler rotation in
// radians about x, y and z, and per-axis scale. The local matrix is
// T * Rx * Ry * Rz * S.
class ZVL_SDK_EXPORT transformation_3d {
public:
    virtual ~transformation_3d() = default;

    virtual void set_translation(const vec3& translation) = 0;
    virtual vec3 get_translation() const = 0;
    virtual void set_rotation(const vec3& radians) = 0;
    virtual vec3 get_rotation() const = 0;
    virtual void set_scale(const vec3& scale) = 0;
    virtual vec3 get_scale() const = 0;
    virtual std::shared_ptr<component> as_component() = 0;

    // Zero translation and rotation, unit scale; identity local and world
    // matrices.
    static std::shared_ptr<transformation_3d> create();
};

} // namespace zvl::interfaces
