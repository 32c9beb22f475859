#pragma once

// Fits a face from scratch: a Gauss-Newton fit of all 36 parameters to the
// 68 landmarks from a zero pose rolled along the eye line, then ten runs of
// the regular fitting; and the same from the pose a rigid fit reads off the
// landmarks (pose and first 8 latents free). The fit nearer the landmarks
// wins.

#include "zvl/recognizer/internal/features/zor/projection_model.hpp"

#include <span>
#include <vector>

namespace zvl::features {

// Gauss-Newton from zero (with the eye-line roll), at most ten steps, each
// with the pseudo-inverse of the analytic 136 x 36 Jacobian; masked-out
// landmarks give zero residuals; latents are clamped to +-latent_bound.
std::vector<float> estimate_pose_and_shape(const projection_model& landmark_model, const Eigen::Matrix2Xf& targets,
                                           const std::vector<bool>& mask, float tolerance, float latent_bound,
                                           float fov, float image_extent);

// The same Gauss-Newton fit from the start `p` (36 floats), moving only
// its first `free_parameters` entries.
std::vector<float> refine_pose_and_shape(const projection_model& landmark_model, const Eigen::Matrix2Xf& targets,
                                         const std::vector<bool>& mask, float tolerance, float latent_bound, float fov,
                                         float image_extent, std::vector<float> p, int free_parameters);

struct initial_fit_models {
    projection_model& landmark_model;
    const projection_model& vertex_model;
    const projection_model& default_landmark_model;
    const mesh_topology& topology;
};

std::vector<float> initial_fit(const initial_fit_models& models, float fov, float image_extent,
                               std::span<const float> landmarks, const std::vector<bool>& mask);

} // namespace zvl::features
