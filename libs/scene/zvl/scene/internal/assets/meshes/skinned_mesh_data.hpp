#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zvl {

// 32 bytes as the GPU reads them: position (3 floats), packed normal,
// packed tangent, u16 texture coordinates, four bone indices, four weights.
struct skinned_vertex {
    float position[3];
    std::uint32_t normal;
    std::uint32_t tangent;
    std::uint16_t uv[2];
    std::uint8_t bones[4];
    std::uint8_t weights[4];
};
static_assert(sizeof(skinned_vertex) == 32);

struct skinned_sub_geometry {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::uint32_t reserved = 0;
};

struct skinned_mesh_animation {
    std::string name;
    std::uint64_t end_time = 0;       // ns, the track's duration
    std::uint64_t frame_duration = 0; // ns
    // frame_count * bone count 3x4 matrices, frame after frame.
    std::vector<std::array<float, 12>> frames;
    std::uint32_t frame_count = 0;
};

struct skinned_mesh_data {
    std::vector<skinned_vertex> vertices;
    std::vector<std::uint16_t> indices16; // at most 65536 vertices
    std::vector<std::uint32_t> indices32; // more than 65536 vertices
    std::vector<skinned_sub_geometry> sub_geometries;
    std::uint32_t bone_count = 0;
    std::vector<std::string> sub_geometry_names;
    std::vector<skinned_mesh_animation> animations;
    // Empty for a mesh without a skeleton.
    std::vector<std::uint8_t> bone_parents;
    std::vector<std::array<float, 16>> bone_matrices; // inverse bind matrices
    std::vector<std::string> bone_names;
};

} // namespace zvl
