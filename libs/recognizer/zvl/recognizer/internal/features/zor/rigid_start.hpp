#pragma once

// A head pose read off the landmarks themselves, for starting a face's
// first fit: the Gauss-Newton fit from a zero pose finds a turned face's
// basin only when the turn is small.

#include "zvl/recognizer/internal/features/zor/projection_model.hpp"

#include <optional>
#include <span>
#include <vector>

namespace zvl::features {

// Pose of the mean head from a rigid fit of its stable points (eye corners,
// nose bridge and tip, mouth corners) to the masked targets, under a scaled
// orthographic camera with the model's focal length and principal point;
// the roll is `roll` (the eye line's). Returns 36 parameters with zero
// latents, or nothing when too few stable points are masked in or the fit
// degenerates.
std::optional<std::vector<float>> rigid_start_pose(const projection_model& landmark_model,
                                                   const Eigen::Matrix2Xf& targets, const std::vector<bool>& mask,
                                                   float roll);

} // namespace zvl::features
