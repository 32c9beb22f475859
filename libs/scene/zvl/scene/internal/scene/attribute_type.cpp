/*
 * Sizes vertex data in bytes: a table gives the size of one component, and a stride adds that size
 * times the component count for each attribute.
 */
#include "zvl/scene/internal/scene/attribute_type.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/utils/errors.hpp"

#include <array>
#include <stdexcept>

namespace zvl {

namespace {

namespace errors = scene_errors::attribute_type;

// Indexed by attribute_type.
constexpr std::array<std::size_t, 6> component_bytes{4, 4, 2, 1, 4, 4};

} // namespace

std::size_t attribute_size(attribute_type type)
{
    auto index = static_cast<std::uint32_t>(type);
    if (index >= component_bytes.size())
        raise<std::logic_error>(errors::unit, errors::unsupported_line, errors::unsupported);
    return component_bytes[index];
}

std::size_t vertex_stride(std::span<const vertex_attribute> layout)
{
    std::size_t stride = 0;
    // Three f32 and four u8 components make 3 * 4 + 4 * 1 = 16 bytes.
    for (auto& attribute : layout)
        stride += attribute_size(attribute.type) * attribute.components;
    return stride;
}

} // namespace zvl
