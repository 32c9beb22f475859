#pragma once

// Constant tables of the eye, brow and lip contour corrections, in the
// numbering of the head mesh (vertex k mirrors vertex 3307 - k; side A holds
// landmarks 17-21 and 36-41, side B landmarks 22-26 and 42-47). The data is
// generated with the head model by tools/head_model/generate_head_model.py.

#include <array>
#include <cstdint>
#include <vector>

namespace zvl::features {

// A region vertex dragged along by three controls with weights summing to 1.
struct region_weight {
    std::int32_t vertex;
    std::array<std::int32_t, 3> controls;
    std::array<float, 3> weights;
};

// A side-A vertex that follows an eyelid vertex: V = (1 - w) V + w (L + d);
// its mirror follows the mirrored leader with the x offset negated.
struct lid_follow_row {
    std::int32_t vertex;
    std::int32_t leader;
    float weight;
    float dx;
    float dy;
};

// Upper A, lower A, upper B, lower B; each runs from one eye corner to the other.
extern const std::array<std::vector<std::int32_t>, 4> eyelid_vertex_lists;
// Barycentric brow points, 11 per list: A even, A odd, B even, B odd.
extern const std::array<std::array<std::array<std::int32_t, 3>, 11>, 4> brow_point_lists;
// Weights of the even lists, then of the odd lists.
extern const std::array<std::array<std::array<float, 3>, 11>, 2> brow_point_weights;
// Outer upper, outer lower, inner upper, inner lower.
extern const std::array<std::vector<std::int32_t>, 4> lip_vertex_lists;

// Controls 0..55 are the eyelid vertices, 56..99 the brow points, 100 the
// point between the brows; higher controls never move.
extern const std::array<region_weight, 1085> eye_region;
// Controls 0..83 are the lip vertices; higher controls never move.
extern const std::array<region_weight, 614> lip_region;
extern const std::array<lid_follow_row, 122> lid_follow_table;

} // namespace zvl::features
