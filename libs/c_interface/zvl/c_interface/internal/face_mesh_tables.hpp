#pragma once

#include <vector>

namespace zvl::c_interface {

// The face model's texture coordinates as floats (u, v per vertex, 0..1),
// shared by the static mesh queries and the frame data's texture-coordinate
// getter.
const std::vector<float>& static_tex_coords();

} // namespace zvl::c_interface
