#pragma once

#include "zvl/renderer_common/internal/gltf/flat_table.hpp"
#include "zvl/renderer_common/internal/gltf/mesh_data.hpp"
#include "zvl/renderer_common/internal/gltf/mikktspace.hpp"

#include <glm/vec3.hpp>

#include <cstdint>
#include <functional>
#include <string>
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

struct tangent_frame_equal {
    bool operator()(const tangent_frame& a, const tangent_frame& b) const { return a == b; }
};

// A file vertex with one of its frames.
struct split_key {
    std::uint32_t vertex = 0;
    std::uint32_t frame = 0;
};

struct split_key_hash {
    std::size_t operator()(const split_key& k) const;
};

struct split_key_equal {
    bool operator()(const split_key& a, const split_key& b) const { return a.vertex == b.vertex && a.frame == b.frame; }
};

// The working memory of tangent generation, kept from one primitive to the
// next: a mesh of many primitives allocates only when one is larger than
// any before it. The tables here run after the generator's, so all four
// take turns with one slot memory.
struct tangent_workspace {
    tangent_space_workspace generator;
    // Keyed by frames[number].
    flat_table<tangent_frame, tangent_frame_hash, tangent_frame_equal> frame_numbers{generator.slots()};
    std::vector<tangent_frame> frames;  // distinct frames, in order of first report
    std::vector<std::uint32_t> corners; // frame number per corner, in report order
    // Keyed by vertices[number].
    flat_table<split_key, split_key_hash, split_key_equal> vertex_numbers{generator.slots()};
    std::vector<split_key> vertices; // the (vertex, frame) pair of each output vertex
};

// Slots of the workspace's tables written to empty them, over its life.
std::size_t cleared_table_slots(const tangent_workspace& work) noexcept;
// Slots the workspace's tables hold now.
std::size_t held_table_slots(const tangent_workspace& work) noexcept;

// What the tangent-space callbacks work on.
struct tangent_context {
    sub_geometry_data& geometry;
    tangent_workspace& work;
    // Keys the frame table is sized for; it claims the shared slots at the
    // first frame reported, once the generator's own tables are done.
    std::size_t expected_frames = 0;
    bool frames_claimed = false;
};

// Generates tangents for the primitive and gives every distinct (vertex,
// frame) pair its own vertex, rebuilding all per-vertex lists, the morph
// targets and the indices. Expects indices below the vertex count and
// per-vertex lists as long as positions. Fails (on_error, then
// std::runtime_error "tangents generation failed.") when no whole triangle
// exists.
void generate_tangents(sub_geometry_data& geometry, const std::function<void(std::string)>& on_error);
// The same, in the given working memory.
void generate_tangents(sub_geometry_data& geometry, const std::function<void(std::string)>& on_error,
                       tangent_workspace& work);

} // namespace zvl::gltf
