#pragma once

#include <zvl/interfaces/value_records.hpp>
#include <zvl/sdk_export.h>

#include <cstdint>
#include <string>

namespace zvl::interfaces {

// The bone physics of a skinned mesh instance, as scripts and the
// configuration set it up.
class ZVL_SDK_EXPORT physics_simulator {
public:
    virtual ~physics_simulator() = default;

    virtual void set_gravity(const vec3& gravity) = 0;
    virtual void set_damping(float damping) = 0;
    // 0 pins the named bone's particle.
    virtual void set_inv_mass(const std::string& bone, float inv_mass) = 0;
    virtual void set_sphere_collider(std::uint32_t index, const vec3& centre, float radius) = 0;
    virtual void set_constraint(const std::string& from, const std::string& to, float length) = 0;
    virtual void set_bones_in_mv_space(bool enabled) = 0;
    // Puts the simulation back to its start state.
    virtual void reset() = 0;
};

} // namespace zvl::interfaces
