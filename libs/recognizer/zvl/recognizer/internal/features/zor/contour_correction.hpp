#pragma once

// Moves the fitted head mesh's eyelids, brows and lips onto the detected
// contours: each contour's vertices are moved in 3D so that their
// projections lie on the curve through its landmarks, and a region of
// surrounding vertices follows by fixed barycentric weights.

#include <Eigen/Core>

#include <span>
#include <utility>
#include <vector>

namespace zvl::features {

// Normalised cumulative lengths of a polyline (x, y columns); a single 0 for
// an empty one; not divided when the total is 0.
std::vector<float> arc_length_params(const Eigen::Matrix2Xf& points);

// (index, weight) pairs per query: four per query for Catmull-Rom, two for
// linear. The first query takes the first knot, the last the last knot; the
// segment search never runs past the last segment, so coinciding knots are
// safe.
using weighted_indices = std::vector<std::pair<int, float>>;
std::vector<weighted_indices> catmull_rom_weights(std::span<const float> knots, std::span<const float> queries);
std::vector<weighted_indices> linear_weights(std::span<const float> knots, std::span<const float> queries);

// One position per projected point, on the curve through the targets at the
// point's relative arc length.
Eigen::Matrix2Xf match_contour(const Eigen::Matrix2Xf& projected, const Eigen::Matrix2Xf& targets);

// One 3D displacement per contour point that puts its projection on the
// target curve at unchanged clip depth.
Eigen::Matrix3Xf fit_contour(const Eigen::Matrix3Xf& points, int half_width, int half_height,
                             const Eigen::Matrix2Xf& targets, const Eigen::Matrix4f& mvp,
                             const Eigen::Matrix4f& inverse_mvp);

// vertices: 3308 x, y, z; landmarks: 68 x, y; brows: 20 x, y; mv and p
// column-major. Only latent 1 (yaw) of `latents` is read.
void correct_eyes(std::vector<float>& vertices, std::span<const float> landmarks, std::span<const float> brows,
                  std::span<const float> latents, int width, int height, const float* mv, const float* p);
void correct_lips(std::span<const float> landmarks, std::vector<float>& vertices, int width, int height,
                  const float* mv, const float* p);

} // namespace zvl::features
