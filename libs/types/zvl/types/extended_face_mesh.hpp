#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zvl::static_pos {

// The head model's face mesh with a ring of vertices around its border:
// the ring repeats the border positions with texture coordinates pushed
// outside the face's texture square (2 uv - 0.5), so a texture drawn on it
// fades out beyond the face.
struct extended_data {
    struct vertex {
        std::array<float, 3> position;
        std::array<float, 2> uv;
    };
    std::vector<vertex> vertices;
    // Triangles.
    std::vector<std::uint16_t> indices;
};

// A pure function of the head-model tables: the face vertices, then one
// ring vertex per entry of the first border loop; the face triangles, then
// two triangles per border edge.
extended_data build_extended_data();

} // namespace zvl::static_pos
