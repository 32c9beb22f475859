#pragma once

// Plain records that native interfaces pass by value and that scripts see
// as value objects (each script object owns a copy). Fields are declared in
// the order scripts construct them; layouts are natural, so the records can
// be copied in memory order.

#include <cstddef>

namespace zvl::interfaces {

struct vec3 {
    float x = 0.f;
    float y = 0.f;
    float z = 0.f;

    // Component i: 0 x, 1 y, anything else z.
    constexpr float& operator[](std::size_t i) noexcept { return i == 0 ? x : i == 1 ? y : z; }
    constexpr const float& operator[](std::size_t i) const noexcept { return i == 0 ? x : i == 1 ? y : z; }

    friend bool operator==(const vec3&, const vec3&) = default;
};

struct vec4 {
    float x = 0.f;
    float y = 0.f;
    float z = 0.f;
    float w = 0.f;

    friend bool operator==(const vec4&, const vec4&) = default;
};

// Matrices of four-float rows (the std140 layout of the shader uniforms):
// two, three or four rows, in memory order.
struct mat2x4 {
    float m[8] = {};

    friend bool operator==(const mat2x4&, const mat2x4&) = default;
};

struct mat3x4 {
    float m[12] = {};

    friend bool operator==(const mat3x4&, const mat3x4&) = default;
};

struct mat4x4 {
    float m[16] = {};

    friend bool operator==(const mat4x4&, const mat4x4&) = default;
};

} // namespace zvl::interfaces
