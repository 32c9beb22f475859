#pragma once

// The built-in head models by id. Entry 0 is the face tracker's own model
// (head_model_tables.hpp) with its beauty warp mesh (face_morph_tables.hpp);
// the map is filled once and never changes.

#include <cstddef>
#include <cstdint>

namespace zvl::features {

struct head_model_descriptor {
    const float* vertices = nullptr; // x, y, z per vertex
    std::size_t vertices_bytes = 0;
    const std::uint16_t* tex_coords = nullptr; // u, v per vertex, 65535 = 1.0
    std::size_t tex_coords_bytes = 0;
    const std::uint8_t* region_mask = nullptr; // RGBA per vertex
    std::size_t region_mask_bytes = 0;
    const std::uint16_t* triangles = nullptr;
    std::size_t triangles_bytes = 0;
    // Carried with the model; nothing reads it.
    std::uint32_t reserved_count = 0;
    std::uint32_t triangle_index_count = 0;
    std::uint32_t beauty_vertex_count = 0;
    std::uint32_t beauty_index_count = 0;
    const float* beauty_records = nullptr;
    const std::uint16_t* beauty_vertex_ids = nullptr;
    const std::uint16_t* beauty_triangles = nullptr;
};

// Throws std::out_of_range "unordered_map::at: key not found" for an id
// without a model.
const head_model_descriptor& builtin_head_model(int id);

} // namespace zvl::features
