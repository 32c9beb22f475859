#pragma once

#include "zvl/scene/internal/scene/attribute_type.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zvl {

// Attributes of one vertex stream, packed in order without gaps.
struct vertex_layout {
    std::vector<vertex_attribute> attributes;
    std::uint64_t stride = 0;

    void add(attribute_type type, std::uint32_t count, std::string name, bool normalized = false)
    {
        stride += attribute_size(type) * count;
        attributes.push_back({type, count, normalized, std::move(name)});
    }
};

struct vertex_data {
    vertex_layout static_layout;
    // A second stream whose bytes are written later, straight into the render
    // engine's vertex source; empty for meshes without one.
    vertex_layout dynamic_layout;
    // Counts the vertices of both streams.
    std::uint32_t vertex_count = 0;
    // vertex_count * static_layout.stride bytes, little-endian.
    std::vector<std::uint8_t> bytes;

    vertex_data() = default;
    vertex_data(vertex_layout static_layout_, vertex_layout dynamic_layout_, std::uint32_t count)
        : static_layout(std::move(static_layout_)), dynamic_layout(std::move(dynamic_layout_)), vertex_count(count),
          bytes(static_cast<std::size_t>(count) * static_layout.stride, 0)
    {}
};

struct index_range {
    std::uint32_t first = 0; // in indices
    std::uint32_t count = 0;
    bool operator==(const index_range&) const = default;
};

struct index_data {
    std::uint32_t index_type = 0;    // 0: 16-bit, 1: 32-bit
    std::vector<std::uint8_t> bytes; // empty: drawn from the vertices in order
    std::vector<index_range> ranges; // one per sub-geometry; empty without indices
};

// Geometry for a mesh asset. The i-th name belongs to the i-th range. Data
// whose source key equals the mesh's current key is not applied again.
struct mesh_data {
    vertex_data vertices;
    index_data indices;
    std::vector<std::string> sub_geometry_names;
    std::string source_key;
};

} // namespace zvl
