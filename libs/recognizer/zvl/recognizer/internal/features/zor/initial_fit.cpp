#include "zvl/recognizer/internal/features/zor/initial_fit.hpp"

#include "zvl/recognizer/internal/features/zor/fit_error.hpp"
#include "zvl/recognizer/internal/features/zor/landmark_fitting.hpp"
#include "zvl/recognizer/internal/features/zor/landmark_regions.hpp"
#include "zvl/recognizer/internal/features/zor/rigid_start.hpp"

#include <Eigen/QR>

#include <algorithm>
#include <cmath>
#include <optional>

namespace zvl::features {

namespace {

Eigen::Vector2f region_mean(const Eigen::Matrix2Xf& points, std::string_view region)
{
    const auto rows = landmark_region(region);
    Eigen::Vector2f sum = Eigen::Vector2f::Zero();
    for (const std::int32_t i : rows)
        sum += points.col(i);
    return sum / static_cast<float>(rows.size());
}

Eigen::Matrix3f axis_rotation(int axis, float angle)
{
    return Eigen::AngleAxisf(angle, Eigen::Vector3f::Unit(axis)).toRotationMatrix();
}

Eigen::Matrix3f axis_rotation_derivative(int axis, float angle)
{
    // d/da of the rotation about one axis.
    const float c = std::cos(angle), s = std::sin(angle);
    Eigen::Matrix3f d = Eigen::Matrix3f::Zero();
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    d(i, i) = -s;
    d(i, j) = -c;
    d(j, i) = c;
    d(j, j) = -s;
    return d;
}

// Rows 2i and 2i + 1: derivatives of the image x and y of landmark i with
// respect to the 36 parameters.
Eigen::MatrixXf analytic_jacobian(const projection_model& model, const std::vector<float>& p)
{
    const Eigen::Matrix3f rx = axis_rotation(0, p[0]), ry = axis_rotation(1, p[1]), rz = axis_rotation(2, p[2]);
    const Eigen::Matrix3f r = rz * ry * rx;
    const std::array<Eigen::Matrix3f, 3> dr = {rz * ry * axis_rotation_derivative(0, p[0]),
                                               rz * axis_rotation_derivative(1, p[1]) * rx,
                                               axis_rotation_derivative(2, p[2]) * ry * rx};
    const float s = p[5];
    const Eigen::Vector3f t(p[3] * model.translation_scale_x, p[4] * model.translation_scale_y,
                            -model.reference_distance / s);
    const Eigen::Map<const Eigen::VectorXf> latents(p.data() + pose_parameter_count, latent_count);
    const Eigen::VectorXf x = model.mean_x + model.basis_x.leftCols(latent_count) * latents;
    const Eigen::VectorXf y = model.mean_y + model.basis_y.leftCols(latent_count) * latents;
    const Eigen::Matrix4f& proj = model.projection;

    const auto n = model.mean_x.size();
    Eigen::MatrixXf jacobian(2 * n, parameter_count);
    for (Eigen::Index i = 0; i < n; ++i) {
        const Eigen::Vector3f v(x[i], y[i], model.depth[i]);
        const Eigen::Vector3f c = r * v + t;
        const Eigen::Vector4f h = proj * c.homogeneous();
        // Image x and y per change of the camera-space point.
        Eigen::Vector3f dx, dy;
        for (int k = 0; k < 3; ++k) {
            const Eigen::Vector4f dh = proj.col(k);
            dx[k] = (dh.x() * h.w() - h.x() * dh.w()) / (h.w() * h.w());
            dy[k] = (dh.y() * h.w() - h.y() * dh.w()) / (h.w() * h.w());
        }
        auto set = [&](int column, const Eigen::Vector3f& d) {
            jacobian(2 * i, column) = dx.dot(d);
            jacobian(2 * i + 1, column) = dy.dot(d);
        };
        for (int a = 0; a < 3; ++a)
            set(a, dr[static_cast<std::size_t>(a)] * v);
        set(3, Eigen::Vector3f::UnitX() * model.translation_scale_x);
        set(4, Eigen::Vector3f::UnitY() * model.translation_scale_y);
        set(5, Eigen::Vector3f::UnitZ() * (model.reference_distance / (s * s)));
        for (int j = 0; j < latent_count; ++j)
            set(6 + j, r * Eigen::Vector3f(model.basis_x(i, j), model.basis_y(i, j), 0.0f));
    }
    return jacobian;
}

float eye_line_roll(const Eigen::Matrix2Xf& targets)
{
    const Eigen::Vector2f eye_line = region_mean(targets, "l_eye") - region_mean(targets, "r_eye");
    return std::atan2(eye_line.x(), eye_line.y()) - 1.570798f;
}

} // namespace

std::vector<float> estimate_pose_and_shape(const projection_model& landmark_model, const Eigen::Matrix2Xf& targets,
                                           const std::vector<bool>& mask, float tolerance, float latent_bound,
                                           float fov, float image_extent)
{
    std::vector<float> p(parameter_count, 0.0f);
    p[2] = eye_line_roll(targets);
    return refine_pose_and_shape(landmark_model, targets, mask, tolerance, latent_bound, fov, image_extent,
                                 std::move(p), parameter_count);
}

std::vector<float> refine_pose_and_shape(const projection_model& landmark_model, const Eigen::Matrix2Xf& targets,
                                         const std::vector<bool>& mask, float tolerance, float latent_bound, float fov,
                                         float image_extent, std::vector<float> p, int free_parameters)
{
    if (!(tolerance * 10000.0f > tolerance))
        return p;

    // The model's camera, restated from the field of view and frame extent.
    projection_model model = landmark_model;
    const float t = std::tan(half_fov_radians(fov));
    model.projection(0, 0) = image_extent / (2.0f * t);
    model.projection(1, 1) = -image_extent / (2.0f * t);
    model.translation_scale_x = translation_scale;
    model.translation_scale_y = translation_scale;
    model.reference_distance = translation_scale / t;

    for (int k = 0; k < 10; ++k) {
        if (!(p[5] > 0.0f) && !std::isnan(p[5]))
            p[5] = 1.0f;
        Eigen::MatrixXf jacobian = analytic_jacobian(model, p);
        // A masked landmark takes no part: with its rows left in, the step
        // would also try to keep it where the model puts it now.
        for (int i = 0; i < NEURO_ZOR_LNDS_CNT; ++i)
            if (static_cast<std::size_t>(i) >= mask.size() || !mask[static_cast<std::size_t>(i)])
                jacobian.middleRows(2 * i, 2).setZero();
        const Eigen::MatrixXf pseudo_inverse =
            Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXf>(jacobian.leftCols(free_parameters)).pseudoInverse();
        Eigen::Matrix2Xf r =
            project_landmarks(landmark_model, make_model_pose(p), p.data() + pose_parameter_count) - targets;
        for (int i = 0; i < r.cols(); ++i)
            if (static_cast<std::size_t>(i) >= mask.size() || !mask[static_cast<std::size_t>(i)])
                r.col(i).setZero();
        const float error = r.cwiseAbs().sum() / static_cast<float>(r.size());
        const Eigen::VectorXf delta = pseudo_inverse * Eigen::Map<const Eigen::VectorXf>(r.data(), r.size());
        for (int j = 0; j < free_parameters; ++j)
            p[static_cast<std::size_t>(j)] -= delta[j];
        for (int j = pose_parameter_count; j < free_parameters; ++j)
            p[static_cast<std::size_t>(j)] = std::clamp(p[static_cast<std::size_t>(j)], -latent_bound, latent_bound);
        if (!(error > tolerance))
            break;
    }
    return p;
}

namespace {

// Zeroes the latents past the first 8 and runs the regular fitting ten
// times, each run starting from the last.
std::vector<float> settle(const initial_fit_models& models, projection_model& landmark_model, float image_extent,
                          std::span<const float> landmarks, const std::vector<bool>& mask, std::vector<float> p)
{
    std::fill(p.begin() + 14, p.end(), 0.0f);
    for (int run = 0; run < 10; ++run)
        p = solve_latents(landmark_model, models.vertex_model, models.default_landmark_model, models.topology,
                          landmarks, 0.001f, image_extent, landmarks, p, 10, mask);
    return p;
}

} // namespace

std::vector<float> initial_fit(const initial_fit_models& models, float fov, float image_extent,
                               std::span<const float> landmarks, const std::vector<bool>& mask)
{
    Eigen::Matrix2Xf targets(2, NEURO_ZOR_LNDS_CNT);
    for (int i = 0; i < NEURO_ZOR_LNDS_CNT; ++i)
        targets.col(i) =
            Eigen::Vector2f(landmarks[static_cast<std::size_t>(2 * i)], landmarks[static_cast<std::size_t>(2 * i + 1)]);
    const float roll = eye_line_roll(targets);
    const auto rigid = rigid_start_pose(models.landmark_model, targets, mask, roll);
    // The second start needs the landmark model as it came: the fitting
    // re-binds its jaw rows.
    std::optional<projection_model> second;
    if (rigid)
        second = models.landmark_model;
    // Two starts: the level pose rolled along the eye line, and the pose a
    // rigid fit reads off the landmarks. The first holds near-frontal
    // faces; from it a face turned far aside or tilted ends in a wrong basin
    // (mirrored pitch, wrong roll and scale), which the second avoids. The
    // one whose fit ends nearer the landmarks wins.
    std::vector<float> level(parameter_count, 0.0f);
    level[2] = roll;
    std::vector<float> p = settle(models, models.landmark_model, image_extent, landmarks, mask,
                                  refine_pose_and_shape(models.landmark_model, targets, mask, 0.001f, 7.0f, fov,
                                                        image_extent, std::move(level), parameter_count));
    if (!rigid)
        return p;
    projection_model& landmark_model = *second;
    // Only what the regular fitting keeps moves here: with all 36 free, the
    // latents it then zeroes would have taken up the landmarks' noise and
    // left the pose off.
    std::vector<float> q = settle(models, landmark_model, image_extent, landmarks, mask,
                                  refine_pose_and_shape(landmark_model, targets, mask, 0.001f, 7.0f, fov, image_extent,
                                                        *rigid, free_parameter_count));
    if (inner_landmark_error(landmark_model, q, landmarks, mask) <
        inner_landmark_error(models.landmark_model, p, landmarks, mask)) {
        models.landmark_model = std::move(landmark_model);
        return q;
    }
    return p;
}

} // namespace zvl::features
