#include "zvl/recognizer/internal/features/zor/rigid_start.hpp"

#include <Eigen/QR>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace zvl::features {

namespace {

// Eye corners, nose bridge top and tip, mouth corners: points that
// expressions barely move and that do not lie in one plane (the nose tip
// stands out), so the fit fixes yaw and pitch with their signs.
constexpr std::array<int, 8> stable_landmarks = {36, 39, 42, 45, 27, 30, 48, 54};
constexpr int fewest_stable_points = 5;

} // namespace

std::optional<std::vector<float>> rigid_start_pose(const projection_model& landmark_model,
                                                   const Eigen::Matrix2Xf& targets, const std::vector<bool>& mask,
                                                   float roll)
{
    std::array<int, stable_landmarks.size()> used{};
    int n = 0;
    for (const int i : stable_landmarks)
        if (static_cast<std::size_t>(i) < mask.size() && mask[static_cast<std::size_t>(i)])
            used[static_cast<std::size_t>(n++)] = i;
    if (n < fewest_stable_points)
        return std::nullopt;

    // Model points (mean shape) and image points with y turned up, so both
    // share the camera's axes.
    Eigen::Matrix3Xf model(3, n);
    Eigen::Matrix2Xf image(2, n);
    for (int k = 0; k < n; ++k) {
        const int i = used[static_cast<std::size_t>(k)];
        model.col(k) = Eigen::Vector3f(landmark_model.mean_x[i], landmark_model.mean_y[i], landmark_model.depth[i]);
        image.col(k) = Eigen::Vector2f(targets(0, i), -targets(1, i));
    }
    const Eigen::Vector3f model_centre = model.rowwise().mean();
    model.colwise() -= model_centre;
    const float focal = landmark_model.projection(0, 0);
    const Eigen::Vector2f principal(-landmark_model.projection(0, 2), landmark_model.projection(1, 2));
    image.colwise() -= principal;
    const Eigen::Matrix<float, 3, 3> spread_inverse =
        (model * model.transpose()).completeOrthogonalDecomposition().pseudoInverse();

    // Scaled orthography made exact by perspective weights (POSIT): with
    // each point's depth over the centre's depth as its weight, the
    // weighted image points are k R2 model + k (X0, Y0), R2 the first two
    // rows of the rotation, k = focal / centre depth. The weights start at
    // 1 and are refined from the rotation found.
    Eigen::VectorXf weights = Eigen::VectorXf::Ones(n);
    Eigen::Matrix3f r;
    float k = 0.0f;
    Eigen::Vector2f centre_image;
    for (int iteration = 0; iteration < 6; ++iteration) {
        const Eigen::Matrix2Xf weighted = image * weights.asDiagonal();
        centre_image = weighted.rowwise().mean();
        const Eigen::Matrix<float, 2, 3> affine =
            (weighted.colwise() - centre_image) * model.transpose() * spread_inverse;
        // The nearest pair of orthonormal rows: the unit rows turned apart
        // symmetrically about their bisector.
        const Eigen::Vector3f a = affine.row(0).transpose(), b = affine.row(1).transpose();
        k = 0.5f * (a.norm() + b.norm());
        if (!(k > 0.0f) || !std::isfinite(k) || !(a.norm() > 0.0f) || !(b.norm() > 0.0f))
            return std::nullopt;
        const Eigen::Vector3f sum = a.normalized() + b.normalized(), difference = a.normalized() - b.normalized();
        // Parallel rows: the points lie on a line, which fixes no rotation.
        if (!(sum.norm() > 1e-4f) || !(difference.norm() > 1e-4f))
            return std::nullopt;
        const Eigen::Vector3f bisector = sum.normalized(), across = difference.normalized();
        r.row(0) = (bisector + across).transpose() * std::numbers::sqrt2_v<float> * 0.5f;
        r.row(1) = (bisector - across).transpose() * std::numbers::sqrt2_v<float> * 0.5f;
        r.row(2) = r.row(0).cross(r.row(1));
        // The camera looks down -z: a point further along z is nearer.
        const float depth = focal / k;
        weights = (Eigen::VectorXf::Ones(n) - (r.row(2) * model).transpose() / depth).cwiseMax(0.1f);
    }

    // R = Rz Ry Rx: R(2, 0) = -sin ry, R(2, 1) / R(2, 2) = tan rx.
    const float ry = std::asin(std::clamp(-r(2, 0), -1.0f, 1.0f));
    const float rx = std::atan2(r(2, 1), r(2, 2));

    // The camera-space centre of the stable points, and the head's
    // translation that puts it there.
    const float depth = focal / k;
    const Eigen::Vector3f centre =
        Eigen::Vector3f(centre_image.x() / k, centre_image.y() / k, -depth) - r * model_centre;
    const float x = centre.x(), y = centre.y(), z = centre.z();
    if (!(z < 0.0f))
        return std::nullopt;

    std::vector<float> p(parameter_count, 0.0f);
    p[0] = rx;
    p[1] = ry;
    p[2] = roll;
    p[3] = x / landmark_model.translation_scale_x;
    p[4] = y / landmark_model.translation_scale_y;
    p[5] = landmark_model.reference_distance / -z;
    if (!std::all_of(p.begin(), p.begin() + pose_parameter_count, [](float v) { return std::isfinite(v); }))
        return std::nullopt;
    return p;
}

} // namespace zvl::features
