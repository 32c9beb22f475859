#pragma once

#include "zvl/scene/internal/assets/meshes/skinned_mesh_data.hpp"

#include <cstdint>
#include <string>

namespace zvl {

// Parses the image of a ".zskm" file: six little-endian counts, then the
// vertices, indices, sub-geometries, names, tracks and, when bytes remain
// after the tracks, the skeleton. Every count is weighed against the bytes
// left before anything is sized, so a damaged header cannot ask for a large
// allocation. A short or inconsistent file (a bone parent after its bone,
// an index past the vertices, a sub-geometry past the indices) throws
// std::runtime_error "Bad skinned mesh file: <file_name>".
skinned_mesh_data read_skinned_mesh(const std::uint8_t* bytes, std::uint64_t size, const std::string& file_name);

} // namespace zvl
