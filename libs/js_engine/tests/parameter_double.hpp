/*
 * Keeps a script parameter's value as plain floats in memory, with integer, real, vector and
 * matrix accessors laid over the same storage. A value set through one type can therefore be read
 * through another. `double_factories` passes the class to the API through its `make_parameter`
 * entry.
 */
#pragma once

// A parameter of the scripts' tests and the factory that makes it: the scene
// library makes the real parameters, above the script engine.

#include "zvl/js_engine/api/api_factories.hpp"

#include <zvl/interfaces/parameter.hpp>

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace zvl::test {

// Sixteen float components, as the scene's parameters keep them.
class parameter_double final : public interfaces::parameter {
public:
    explicit parameter_double(std::string name) : m_name(std::move(name)) {}

    std::string get_name() const override { return m_name; }
    // A float holds integers exactly only up to 2^24: 16777217 is stored as 16777216.
    void set_integer(std::int32_t value) override { m_c[0] = static_cast<float>(value); }
    std::int32_t get_integer() const override
    {
        float x = m_c[0];
        // Converting NaN or an out-of-range float to an integer is undefined in C++, so those give
        // INT_MIN. The upper bound is 2^31 itself, already one too large; other values lose their
        // fraction, 2.9 giving 2.
        return std::isnan(x) || x >= 2147483648.f || x < -2147483648.f ? INT_MIN : static_cast<std::int32_t>(x);
    }
    void set_real(float value) override { m_c[0] = value; }
    float get_real() const override { return m_c[0]; }
    void set_x(float value) override { m_c[0] = value; }
    void set_y(float value) override { m_c[1] = value; }
    void set_z(float value) override { m_c[2] = value; }
    void set_w(float value) override { m_c[3] = value; }
    void set_vector3(const interfaces::vec3& v) override { store(v); }
    interfaces::vec3 get_vector3() const override { return load<interfaces::vec3>(); }
    void set_vector4(const interfaces::vec4& v) override { store(v); }
    interfaces::vec4 get_vector4() const override { return load<interfaces::vec4>(); }
    void set_mat2x4(const interfaces::mat2x4& v) override { store(v); }
    interfaces::mat2x4 get_mat2x4() const override { return load<interfaces::mat2x4>(); }
    void set_mat3x4(const interfaces::mat3x4& v) override { store(v); }
    interfaces::mat3x4 get_mat3x4() const override { return load<interfaces::mat3x4>(); }
    void set_mat4x4(const interfaces::mat4x4& v) override { store(v); }
    interfaces::mat4x4 get_mat4x4() const override { return load<interfaces::mat4x4>(); }

private:
    template <class R>
    void store(const R& r)
    {
        // Copies only the bytes of `r`: a vec3 changes components 0 to 2 and leaves the fourth
        // alone. R must be a plain float record of at most 64 bytes.
        std::memcpy(m_c.data(), &r, sizeof r);
    }
    template <class R>
    R load() const
    {
        R r;
        std::memcpy(static_cast<void*>(&r), m_c.data(), sizeof r);
        return r;
    }

    std::string m_name;
    // Zeroed, so a new parameter reads as 0 through every getter.
    std::array<float, 16> m_c{};
};

// Factories whose parameters are doubles.
inline api_factories double_factories()
{
    api_factories factories;
    factories.make_parameter = [](const std::string& name) { return std::make_shared<parameter_double>(name); };
    return factories;
}

} // namespace zvl::test
