#pragma once

// How far a fitted face lies from its landmarks, measured on the inner
// landmarks (brows, nose, eyes, mouth: 17..67). The jaw line is left out:
// its landmarks slide along the head's outline, so their point distances
// say little about the fit.

#include "zvl/recognizer/internal/features/zor/projection_model.hpp"

#include <span>
#include <vector>

namespace zvl::features {

inline constexpr int first_inner_landmark = 17;

// Mean image distance between the model's landmarks at `parameters` (36
// floats) and `targets` (136 floats, x and y interleaved) over the inner
// landmarks whose mask bit is set; 0 when none is.
float inner_landmark_error(const projection_model& landmark_model, std::span<const float> parameters,
                           std::span<const float> targets, const std::vector<bool>& mask);

// The size of the face the masked inner landmarks span: the geometric mean
// of their standard deviations along their two principal directions. Near
// 0.5 eye distances for a frontal face; it shrinks only slowly as the face
// turns, but vanishes for points on one line, which no head makes.
float inner_landmark_spread(std::span<const float> targets, const std::vector<bool>& mask);

// Every coordinate is a finite number.
bool all_finite(std::span<const float> values);

} // namespace zvl::features
