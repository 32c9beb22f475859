/*
 * Measures landmarks in two ways: how far the projected model lies from its targets, and how
 * widely the targets themselves spread. Both walk the inner landmarks and skip the same masked
 * ones, so their results cover the same points. A result of 0 can also mean that no landmark was
 * left to measure.
 */
#include "zvl/recognizer/internal/features/zor/fit_error.hpp"

#include "zvl/recognizer/internal/features/zor/landmark_regions.hpp"

#include <algorithm>
#include <cmath>

namespace zvl::features {

float inner_landmark_error(const projection_model& landmark_model, std::span<const float> parameters,
                           std::span<const float> targets, const std::vector<bool>& mask)
{
    // The latents follow the pose values in the same array. They are handed on as a bare pointer,
    // so parameters must hold the full vector.
    const Eigen::Matrix2Xf fitted =
        project_landmarks(landmark_model, make_model_pose(parameters), parameters.data() + pose_parameter_count);
    double sum = 0.0;
    int count = 0;
    for (int i = first_inner_landmark; i < NEURO_ZOR_LNDS_CNT; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // A mask that ends early counts as unset for the landmarks past its end.
        if (at >= mask.size() || !mask[at])
            continue;
        const Eigen::Vector2f target(targets[2 * at], targets[2 * at + 1]);
        sum += static_cast<double>((fitted.col(i) - target).norm());
        ++count;
    }
    return count == 0 ? 0.0f : static_cast<float>(sum / count);
}

float inner_landmark_spread(std::span<const float> targets, const std::vector<bool>& mask)
{
    Eigen::Vector2d sum = Eigen::Vector2d::Zero();
    Eigen::Matrix2d products = Eigen::Matrix2d::Zero();
    int count = 0;
    for (int i = first_inner_landmark; i < NEURO_ZOR_LNDS_CNT; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (at >= mask.size() || !mask[at])
            continue;
        const Eigen::Vector2d point(targets[2 * at], targets[2 * at + 1]);
        sum += point;
        products += point * point.transpose();
        ++count;
    }
    if (count == 0)
        return 0.0f;
    const Eigen::Vector2d mean = sum / count;
    // Mean of products minus product of means. With principal variances 4 and 9 the determinant is
    // 36, and the two roots give 6, then about 2.45, the geometric mean of the deviations 2 and 3.
    // Rounding can push the determinant of points on one line just below 0, hence the max before
    // the root.
    const Eigen::Matrix2d covariance = products / count - mean * mean.transpose();
    // det = product of the two principal variances.
    return static_cast<float>(std::sqrt(std::sqrt(std::max(0.0, covariance.determinant()))));
}

bool all_finite(std::span<const float> values)
{
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

} // namespace zvl::features
