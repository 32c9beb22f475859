#pragma once

#include <zvl/sdk_export.h>
#include <zvl/interfaces/value_records.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace zvl::interfaces {

// A named shader value: a four-float vector or a matrix of two, three or
// four four-float rows. Every change is pushed at once to the materials and
// scene blocks that hold the parameter. Setters write only the floats they
// name; getters read the floats whatever the current kind is. Render
// thread (or the loading thread before the effect is activated).
class ZVL_SDK_EXPORT parameter {
public:
    // A new parameter of kind vec4 with all values zero.
    static std::shared_ptr<parameter> create(const std::string& name);

    virtual ~parameter() = default;

    virtual std::string get_name() const = 0;

    // Kind becomes vec4; x := the integer as a float.
    virtual void set_integer(std::int32_t value) = 0;
    // x truncated toward zero; -2147483648 for NaN or a value outside the
    // 32-bit range.
    virtual std::int32_t get_integer() const = 0;
    // Kind becomes vec4; x := value.
    virtual void set_real(float value) = 0;
    virtual float get_real() const = 0;
    // One component; the kind stays.
    virtual void set_x(float value) = 0;
    virtual void set_y(float value) = 0;
    virtual void set_z(float value) = 0;
    virtual void set_w(float value) = 0;
    // Kind becomes vec4.
    virtual void set_vector3(const vec3& value) = 0;
    virtual vec3 get_vector3() const = 0;
    virtual void set_vector4(const vec4& value) = 0;
    virtual vec4 get_vector4() const = 0;
    // Kinds mat2x4, mat3x4 and mat4x4 respectively.
    virtual void set_mat2x4(const mat2x4& value) = 0;
    virtual mat2x4 get_mat2x4() const = 0;
    virtual void set_mat3x4(const mat3x4& value) = 0;
    virtual mat3x4 get_mat3x4() const = 0;
    virtual void set_mat4x4(const mat4x4& value) = 0;
    virtual mat4x4 get_mat4x4() const = 0;
};

} // namespace zvl::interfaces
