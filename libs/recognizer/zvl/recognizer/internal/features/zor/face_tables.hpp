#pragma once

// Constant tables shared by the face fitting and its post-processing: the
// landmark weights, the Gaussian prior of the 30 shape latents, the layout
// that turns the 100 points of the landmark network into the 68 landmarks
// and 20 brow landmarks, and the eye landmark group. Landmark order is that
// of zvl::features::landmark_vertex_ids.

#include <array>
#include <cstdint>
#include <vector>

namespace zvl::features {

// Base weight of each landmark in the fitting residuals; they sum to 51.9.
extern const std::array<float, 68> landmark_weights;

extern const std::array<float, 30> latent_prior_mean;
// 30 rows of 30: symmetric; the off-diagonal entries are 0 for the
// generated head model, whose shape directions are independent.
extern const std::array<std::array<float, 30>, 30> latent_prior_precision;

// Network points per landmark; a group's landmark is the mean of its points,
// so an index listed twice counts twice.
extern const std::array<std::int32_t, 17> nn_contour_points;        // landmarks 0..16
extern const std::vector<std::vector<std::int32_t>> nn_brow_groups; // landmarks 17..26
extern const std::array<std::int32_t, 9> nn_nose_points;            // landmarks 27..35
extern const std::vector<std::vector<std::int32_t>> nn_eye_groups;  // landmarks 36..47
extern const std::array<std::int32_t, 20> nn_mouth_points;          // landmarks 48..67
extern const std::array<std::int32_t, 20> nn_brow_landmark_points;  // the 20 brow landmarks

// Index lists into the two refined point sets that the eye and brow points
// of the network are blended with, in this order: 0..8; 9..16; 13..9
// descending; 16..14 descending; 4..0 descending; 8..5 descending; 17.
extern const std::vector<std::vector<std::int32_t>> nn_refined_point_lists;

// The 12 eye landmarks 36..47.
extern const std::array<std::int32_t, 12> eye_landmark_group;

} // namespace zvl::features
