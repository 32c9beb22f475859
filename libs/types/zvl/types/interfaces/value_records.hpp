#pragma once

// Plain records that native interfaces pass by value and that scripts see
// as value objects (each script object owns a copy). Fields are declared in
// the order scripts construct them; layouts are natural, so the records can
// be copied in memory order.

namespace zvl::interfaces {

struct vec3 {
    float x = 0.f;
    float y = 0.f;
    float z = 0.f;

    friend bool operator==(const vec3&, const vec3&) = default;
};

} // namespace zvl::interfaces
