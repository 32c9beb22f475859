#pragma once

#include <cstdint>
#include <vector>

namespace zvl::c_interface {

// The face model's texture coordinates as floats (u, v per vertex, 0..1),
// shared by the static mesh queries and the frame data's texture-coordinate
// getter.
const std::vector<float>& static_tex_coords();

// The face model's triangles, three vertex indices each.
const std::vector<std::int32_t>& face_triangle_indices();

// Every edge of the face model's triangles once, as (larger, smaller)
// index pairs ordered by (smaller, larger).
const std::vector<std::int32_t>& face_wire_indices();

} // namespace zvl::c_interface
