#pragma once

// Re-binds the jaw-line landmarks of a face's landmark model to the head's
// outline at the fitted pose: the nearest silhouette vertex when it is
// within the threshold, the landmark's own head-model row otherwise.

#include "zvl/recognizer/internal/features/zor/projection_model.hpp"

#include <cstdint>
#include <vector>

namespace zvl::features {

// Vertex-model rows on an edge whose two triangles face different ways
// (+1, -1 or 0 for edge-on or undefined), each once, in first-seen order.
std::vector<std::int32_t> find_silhouette_vertices(const Eigen::Matrix3Xf& projected, const mesh_topology& topology);

// A landmark re-binds only when the threshold is strictly greater than its
// distance to the nearest silhouette vertex; a NaN threshold restores every
// contour row. Without any silhouette vertex nothing changes. Keeps no
// state, so faces of different players may be fitted at the same time.
void rebind_contour_landmarks(projection_model& landmark_model, const projection_model& vertex_model,
                              const projection_model& default_landmark_model, const mesh_topology& topology,
                              const model_pose& pose, const Eigen::Matrix2Xf& targets, double threshold);

} // namespace zvl::features
