#pragma once

#include "zvl/scene/internal/render/fxr_renderer/misc/types_casts.hpp"

#include <zvl/types/data_t.hpp>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace zvl {

// One vertex attribute: component type, component count, normalized, name.
using mesh_attribute = std::tuple<attribute_type, std::uint32_t, bool, std::string>;

struct sub_geometry_range {
    std::uint32_t first = 0; // index elements for an indexed mesh, else vertices
    std::uint32_t count = 0;
};

// The geometry of a scene mesh as the mesh builder and the render engine
// take it. The builder only reads it.
struct mesh_descriptor {
    std::string name;
    data_t vertex_source_data; // interleaved static attributes
    std::vector<mesh_attribute> static_attributes;
    // Written later, every frame if need be, into a separate buffer.
    std::vector<mesh_attribute> dynamic_attributes;
    std::uint32_t vertices_count = 0;
    data_t index_source_data;                       // a null pointer: drawn without indices
    std::uint32_t index_type = 0;                   // 1: 32-bit indices, other values 16-bit
    std::vector<sub_geometry_range> sub_geometries; // empty: one range over the whole mesh
};

} // namespace zvl
