#pragma once

#include "zvl/renderer_common/internal/gltf/accessor.hpp"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <vector>

namespace zvl::gltf {

struct morph_target_data {
    std::vector<glm::vec3> positions; // per-vertex displacement
    std::vector<glm::vec3> normals;   // per-vertex displacement
};

// One decoded primitive. When finished, every per-vertex list (and each morph
// target's lists) has one entry per vertex, indices hold whole triangles of
// vertex numbers below the vertex count, every vertex is used and numbered in
// order of first use, and each vertex has exactly one tangent frame.
struct sub_geometry_data {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec2> tex_coords; // first set; (0, 0) without one
    std::vector<glm::vec3> normals;    // read or generated
    std::vector<glm::vec4> tangents;   // xyz direction, w handedness (+1 or -1)
    std::vector<glm::vec4> weights;    // (1, 0, 0, 0) without skin weights
    std::vector<joint_set> joints;     // positions in the skin's joint list
    std::vector<morph_target_data> morph_targets;
    std::vector<std::uint32_t> indices; // triangle list
    std::int32_t material = -1;         // as the file gives it, -1 for none
};

// One per glTF node with a mesh, in node order; positions stay in the mesh's
// own space, the node's placement comes through the skin.
struct mesh_data {
    std::int32_t skin = -1; // into the skin list of read_skins
    std::vector<sub_geometry_data> sub_geometries;
};

// Refuses (std::runtime_error) a primitive whose per-vertex lists differ in
// length from positions (normals may still be empty) or whose indices reach
// past the vertices, so that later steps never read outside a list.
void check_vertex_lists(const sub_geometry_data& geometry);

} // namespace zvl::gltf
