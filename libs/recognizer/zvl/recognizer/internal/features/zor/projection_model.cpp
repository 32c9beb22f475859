/*
 * Turns camera values, head vertices and a face's parameter vector into image positions. A camera
 * setup and chosen vertex rows are first combined into a projection model, and the parameter
 * vector becomes a pose. The pose matrix then joins rotation, translation and camera projection
 * into one transform, which the projection functions apply to each row before dividing by the
 * fourth coordinate. Angle wrapping is a separate step on the parameter vector that keeps equal
 * rotations in one form.
 */
#include "zvl/recognizer/internal/features/zor/projection_model.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zvl::features {

// 60 degrees gives about 0.5236. The constant returned for tiny, zero or negative fields of view
// is half of 0.0001 degrees in radians.
float half_fov_radians(float fov_degrees)
{
    if (static_cast<double>(fov_degrees) < 0.0001)
        return 8.726646e-07f;
    return fov_degrees / 180.0f * std::numbers::pi_v<float> * 0.5f;
}

camera_setup make_camera_setup(const camera_record& camera)
{
    const float t = std::tan(half_fov_radians(camera.fov));
    const float w = static_cast<float>(camera.width);
    const float h = static_cast<float>(camera.height);
    camera_setup setup;
    // The field of view spans the longer image side, so the focal length is in pixels: 1280 x 720
    // at 60 degrees gives 640 / 0.57735, about 1108.5.
    setup.focal = std::max(w, h) / (2.0f * t);
    // Columns (f, 0, 0, 0), (0, -f, 0, 0), (-cx, -cy, 0, -1), (0, 0, 1, 0):
    // a point in front of the camera (z < 0) lands at
    // (cx + f x / -z, cy - f y / -z) with the image's y pointing down.
    auto& p = setup.projection;
    p.setZero();
    p(0, 0) = setup.focal;
    p(1, 1) = -setup.focal;
    p(0, 2) = -w / 2.0f;
    p(1, 2) = -h / 2.0f;
    p(3, 2) = -1.0f;
    p(2, 3) = 1.0f;
    // At this distance one unit of tx or ty moves the head by half the longer image side, because
    // focal * translation_scale / reference_distance reduces to focal * t. For a 1280-pixel side
    // that is 640 pixels.
    setup.reference_distance = translation_scale / t;
    return setup;
}

// Copies the chosen rows, so the result does not refer back to the head model. Every entry of rows
// must be a valid vertex index, as none is checked here.
projection_model make_projection_model(const head_model& model, std::span<const std::int32_t> rows,
                                       const camera_setup& camera)
{
    const auto n = static_cast<Eigen::Index>(rows.size());
    const auto columns = model.blendshapes_x.cols();
    projection_model out;
    out.mean_x.resize(n);
    out.mean_y.resize(n);
    out.depth.resize(n);
    out.basis_x.resize(n, columns);
    out.basis_y.resize(n, columns);
    for (Eigen::Index k = 0; k < n; ++k) {
        const Eigen::Index v = rows[static_cast<std::size_t>(k)];
        out.mean_x[k] = model.mean_x[v];
        out.mean_y[k] = model.mean_y[v];
        out.depth[k] = model.mean_z[v];
        out.basis_x.row(k) = model.blendshapes_x.row(v);
        out.basis_y.row(k) = model.blendshapes_y.row(v);
    }
    out.projection = camera.projection;
    out.translation_scale_x = camera.translation_scale_x;
    out.translation_scale_y = camera.translation_scale_y;
    out.reference_distance = camera.reference_distance;
    return out;
}

// Each factor is a unit quaternion built from the half angle. The product applies the x rotation
// first, then y, then z, so changing the order changes the pose.
Eigen::Quaternionf rotation_of(float rx, float ry, float rz)
{
    const Eigen::Quaternionf qx(std::cos(rx / 2), std::sin(rx / 2), 0, 0);
    const Eigen::Quaternionf qy(std::cos(ry / 2), 0, std::sin(ry / 2), 0);
    const Eigen::Quaternionf qz(std::cos(rz / 2), 0, 0, std::sin(rz / 2));
    return qz * qy * qx;
}

// The scale must be positive because its logarithm is stored; pose_matrix takes the exponential
// again. A scale of 2 is kept as about 0.693.
model_pose make_model_pose(std::span<const float> parameters)
{
    model_pose pose;
    pose.rotation = rotation_of(parameters[0], parameters[1], parameters[2]);
    pose.tx = parameters[3];
    pose.ty = parameters[4];
    pose.log_scale = std::log(parameters[5]);
    return pose;
}

// The remainder is taken in double and lies within half a turn of zero: 3.5 becomes about -2.783.
// The lower end is then moved to +pi so that a half turn has a single form.
float wrap_angle(float radians)
{
    constexpr double turn = 2.0 * std::numbers::pi;
    double a = std::remainder(static_cast<double>(radians), turn);
    if (a <= -std::numbers::pi)
        a += turn;
    // Just above -pi may round to the float below it.
    const auto f = static_cast<float>(a);
    return f <= -std::numbers::pi_v<float> ? std::numbers::pi_v<float> : f;
}

void wrap_pose_angles(std::span<float> parameters)
{
    if (parameters.size() < 3)
        return;
    // (rx + pi, pi - ry, rz + pi) is the same rotation as (rx, ry, rz):
    // of the two, the one with the yaw within a quarter turn is published.
    constexpr float pi = std::numbers::pi_v<float>;
    // For (0, 2, 0) the yaw is beyond a quarter turn, so the angles become (pi, 1.1416, pi). The
    // three must change together, or the rotation would differ.
    if (std::abs(wrap_angle(parameters[1])) > 0.5f * pi) {
        parameters[0] += pi;
        parameters[1] = pi - parameters[1];
        parameters[2] += pi;
    }
    // Wrapping comes last because the changes above can leave the range: a roll of 1 becomes
    // 4.1416 and ends at about -2.1416.
    for (std::size_t k = 0; k < 3; ++k)
        parameters[k] = wrap_angle(parameters[k]);
}

// The rotation entries assume a unit quaternion, since no division by its length is made.
Eigen::Matrix4f pose_matrix(const projection_model& model, const model_pose& pose)
{
    const float x = pose.rotation.x(), y = pose.rotation.y(), z = pose.rotation.z(), w = pose.rotation.w();
    Eigen::Matrix4f t = Eigen::Matrix4f::Identity();
    t(0, 0) = 1 - 2 * (y * y + z * z);
    t(0, 1) = 2 * (x * y - w * z);
    t(0, 2) = 2 * (x * z + w * y);
    t(1, 0) = 2 * (x * y + w * z);
    t(1, 1) = 1 - 2 * (x * x + z * z);
    t(1, 2) = 2 * (y * z - w * x);
    t(2, 0) = 2 * (x * z - w * y);
    t(2, 1) = 2 * (y * z + w * x);
    t(2, 2) = 1 - 2 * (x * x + y * y);
    t(0, 3) = pose.tx * model.translation_scale_x;
    t(1, 3) = pose.ty * model.translation_scale_y;
    // The head sits on the negative z axis, and a larger scale brings it nearer: scale 2 halves
    // the reference distance.
    t(2, 3) = -model.reference_distance / std::exp(pose.log_scale);
    return model.projection * t;
}

// The latents pointer must give at least 30 floats, and both bases need at least 30 columns. The
// map reads the caller's memory in place. Latents change x and y only, while depth stays that of
// the mean shape.
void project_landmarks(const projection_model& model, const model_pose& pose, const float* latents,
                       Eigen::Matrix2Xf& out)
{
    const auto n = model.basis_x.rows();
    const Eigen::Map<const Eigen::VectorXf> l(latents, latent_count);
    const Eigen::VectorXf x = model.mean_x + model.basis_x.leftCols(latent_count) * l;
    const Eigen::VectorXf y = model.mean_y + model.basis_y.leftCols(latent_count) * l;
    const Eigen::Matrix4f m = pose_matrix(model, pose);
    out.resize(2, n);
    for (Eigen::Index i = 0; i < n; ++i) {
        // With the projection from make_camera_setup, the fourth coordinate is the distance in
        // front of the camera, so dividing by it gives pixels.
        const Eigen::Vector4f c = m * Eigen::Vector4f(x[i], y[i], model.depth[i], 1.0f);
        out(0, i) = c.x() / c.w();
        out(1, i) = c.y() / c.w();
    }
}

Eigen::Matrix2Xf project_landmarks(const projection_model& model, const model_pose& pose, const float* latents)
{
    Eigen::Matrix2Xf out;
    project_landmarks(model, pose, latents, out);
    return out;
}

Eigen::Matrix3Xf project_vertices(const projection_model& model, const model_pose& pose)
{
    const auto n = model.mean_x.size();
    const Eigen::Matrix4f m = pose_matrix(model, pose);
    Eigen::Matrix3Xf out(3, n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const Eigen::Vector4f c = m * Eigen::Vector4f(model.mean_x[i], model.mean_y[i], model.depth[i], 1.0f);
        out(0, i) = c.x() / c.w();
        out(1, i) = c.y() / c.w();
        // This row is stored before the divide; with the projection from make_camera_setup it is 1
        // for each vertex.
        out(2, i) = c.z();
    }
    return out;
}

// Replaces one row's shape data and leaves the destination's camera values alone. Both rows must
// exist, and the source needs at least as many basis columns as the destination.
void copy_model_row(projection_model& destination, const projection_model& source, int destination_row, int source_row)
{
    destination.mean_x[destination_row] = source.mean_x[source_row];
    destination.mean_y[destination_row] = source.mean_y[source_row];
    destination.depth[destination_row] = source.depth[source_row];
    for (Eigen::Index j = 0; j < destination.basis_x.cols(); ++j) {
        destination.basis_x(destination_row, j) = source.basis_x(source_row, j);
        destination.basis_y(destination_row, j) = source.basis_y(source_row, j);
    }
}

} // namespace zvl::features
