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

} // namespace zvl::interfaces
