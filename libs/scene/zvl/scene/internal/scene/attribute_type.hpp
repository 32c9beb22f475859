#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zvl {

// Component type of one vertex attribute.
enum class attribute_type : std::uint32_t {
    f32 = 0,
    u32 = 1,
    u16_normalized = 2,
    u8 = 3,
    // Not accepted by the render engine's vertex formats.
    packed_u10_10_10_2 = 4,
    // Normals and tangents: one component holds all three axes.
    packed_s10_10_10_2 = 5,
    // The render engine's names for the same values.
    float32 = f32,
    uint32 = u32,
    bits16 = u16_normalized,
    bits8 = u8,
    unsupported = packed_u10_10_10_2,
    packed_2_10_10_10 = packed_s10_10_10_2,
};

struct vertex_attribute {
    attribute_type type = attribute_type::f32;
    std::uint32_t components = 0;
    bool normalized = false;
    std::string name;
};

// Bytes per component of a type; a value outside the enumeration throws
// std::logic_error "Unsupported vertex attribute type".
std::size_t attribute_size(attribute_type type);

// Bytes of one vertex: the attributes packed in order, without padding.
std::size_t vertex_stride(std::span<const vertex_attribute> layout);

} // namespace zvl
