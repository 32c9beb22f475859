#pragma once

// Fits one face's pose and first 8 shape latents to 68 target landmarks:
// a Levenberg-Marquardt solve over 14 parameters with robust landmark
// residuals, temporal residuals against the start values and a prior on
// all 30 latents, followed by the contour re-binding.

#include "zvl/recognizer/internal/features/zor/projection_model.hpp"

#include <span>
#include <vector>

namespace zvl::features {

inline constexpr int free_parameter_count = 14;
inline constexpr int fit_residual_count = 131; // 68 landmarks, 33 temporal, 30 prior

// Log density (up to the normalising constant -19.183168) of the latents
// under the shape prior; accumulated term by term in double precision and
// rounded to float after every addition, so results match across builds.
float latent_log_prior(std::span<const float> latents);

// Counted residual evaluations of the latest solve on this thread (the start
// evaluation plus trial points; Jacobian evaluations are not counted).
int last_solve_evaluations();

// Updates `parameters` (36 floats) in place and returns a copy of it.
// targets and references are 136 floats, x and y interleaved; mask holds 68
// flags; image_extent is the larger frame side in pixels.
std::vector<float> solve_latents(projection_model& landmark_model, const projection_model& vertex_model,
                                 const projection_model& default_landmark_model, const mesh_topology& topology,
                                 std::span<const float> targets, float tolerance, float image_extent,
                                 std::span<const float> references, std::vector<float>& parameters,
                                 int evaluation_budget, const std::vector<bool>& mask);

} // namespace zvl::features
