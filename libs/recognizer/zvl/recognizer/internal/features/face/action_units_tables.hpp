#pragma once

// Model tables of the action-unit estimate, generated with the head model by
// tools/head_model/generate_head_model.py. Matrices are row-major, one row
// per output; inputs are landmark displacements (x, y per point, in point
// order) in head-model units with y up.

#include <array>

namespace zvl::features {

// Points 17..26 -> BrowDownRight, BrowDownLeft, BrowInnerUp, BrowOuterUpRight, BrowOuterUpLeft.
extern const std::array<std::array<float, 20>, 5> au_brow_weights;
// Points 0..16, 31, 32, 34, 35 -> JawRight, JawLeft, JawOpen, NoseSneerRight, NoseSneerLeft.
extern const std::array<std::array<float, 42>, 5> au_jaw_nose_weights;
// Offsets (x, y) of mouth points 48..67 per unit of JawRight, JawLeft, JawOpen.
extern const std::array<std::array<float, 40>, 3> au_jaw_bases;
// Mouth points 48..67 -> MouthPucker, MouthFunnel, MouthSmileLeft, MouthSmileRight.
extern const std::array<std::array<float, 40>, 4> au_mouth_shape_projection;
extern const std::array<std::array<float, 40>, 4> au_mouth_shape_bases;
// Mouth points 48..67 -> MouthUpperUpRight, MouthUpperUpLeft, MouthLowerDownRight, MouthLowerDownLeft.
extern const std::array<std::array<float, 40>, 4> au_lip_weights;
extern const std::array<std::array<float, 40>, 4> au_lip_bases;
// Mouth points 48..67 -> MouthClose.
extern const std::array<float, 40> au_mouth_close_projection;

} // namespace zvl::features
