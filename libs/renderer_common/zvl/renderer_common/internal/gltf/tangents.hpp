#pragma once

#include "zvl/renderer_common/internal/gltf/mesh_data.hpp"

#include <glm/vec3.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zvl::gltf {

// The tangent frame of one triangle corner.
struct tangent_frame {
    glm::vec3 normal;
    glm::vec3 tangent;
    float sign;

    // All seven floats compare equal (+0 equals -0, NaN equals nothing).
    bool operator==(const tangent_frame& other) const;
};

struct tangent_frame_hash {
    std::size_t operator()(const tangent_frame& frame) const;
};

// What the tangent-space callbacks work on.
struct tangent_context {
    sub_geometry_data& geometry;
    std::unordered_map<tangent_frame, std::uint32_t, tangent_frame_hash> frame_numbers;
    std::vector<tangent_frame> frames;  // distinct frames, in order of first report
    std::vector<std::uint32_t> corners; // frame number per corner, in report order
};

// Generates tangents for the primitive and gives every distinct (vertex,
// frame) pair its own vertex, rebuilding all per-vertex lists, the morph
// targets and the indices. Expects indices below the vertex count and
// per-vertex lists as long as positions. Fails (on_error, then
// std::runtime_error "tangents generation failed.") when no whole triangle
// exists.
void generate_tangents(sub_geometry_data& geometry, const std::function<void(std::string)>& on_error);

} // namespace zvl::gltf
