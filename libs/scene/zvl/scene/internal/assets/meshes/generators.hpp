#pragma once

#include "zvl/scene/internal/assets/meshes/mesh_data.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zvl::builtin_meshes {

// Geometry of the built-in meshes, built from constants. The key becomes the
// data's source key unchanged; only meshes with a tracked position stream
// read the dynamic-positions flag.
mesh_data full_screen_triangle(const std::string& key, bool dynamic_positions);
mesh_data quad(const std::string& key, bool dynamic_positions);
mesh_data hand_skeleton(const std::string& key, bool dynamic_positions);
mesh_data textured_nails(const std::string& key, bool dynamic_positions);
mesh_data face_landmarks(const std::string& key, bool dynamic_positions);
mesh_data face_box(const std::string& key, bool dynamic_positions);
mesh_data body_landmarks(const std::string& key, bool dynamic_positions);
mesh_data face(const std::string& key, bool dynamic_positions);
mesh_data wireframe(const std::string& key, bool dynamic_positions);
mesh_data static_positions(const std::string& key, bool dynamic_positions);
mesh_data beauty(const std::string& key, bool dynamic_positions);
mesh_data lips_morph(const std::string& key, bool dynamic_positions);
mesh_data lashes(const std::string& key, bool dynamic_positions);

// Every edge of a triangle list once, as line pairs (larger index first),
// in ascending order of (smaller, larger).
std::vector<std::uint16_t> wireframe_lines(std::span<const std::uint16_t> triangles);

} // namespace zvl::builtin_meshes
