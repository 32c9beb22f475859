#pragma once

// The deformable point model the face fitting works on: chosen rows of the
// head model (mean shape and the 30 blendshapes in x and y; depth has no
// basis), a camera projection, and the head pose built from a face's
// parameter vector (rx, ry, rz, tx, ty, s, latents 0..29).

#include "zvl/recognizer/internal/features/zor/head_model.hpp"

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <cstdint>
#include <span>

namespace zvl::features {

inline constexpr int parameter_count = 36;
inline constexpr int pose_parameter_count = 6;
inline constexpr int latent_count = 30;

// Length units per unit of tx and ty; also the head's distance at s = 1 is
// this over tan(half field of view).
inline constexpr float translation_scale = 141.44505f;

struct model_pose {
    // x, y, z, w; not renormalised.
    Eigen::Quaternionf rotation = Eigen::Quaternionf::Identity();
    float tx = 0.f;
    float ty = 0.f;
    float log_scale = 0.f;
};

// The camera a model projects with, from the frame size and field of view.
struct camera_setup {
    Eigen::Matrix4f projection = Eigen::Matrix4f::Zero();
    float focal = 0.f;
    float translation_scale_x = translation_scale;
    float translation_scale_y = translation_scale;
    float reference_distance = 0.f;
};

// Half the field of view in radians; a field of view below 0.0001 degrees
// uses a tiny positive angle so the tangent never reaches 0.
float half_fov_radians(float fov_degrees);
camera_setup make_camera_setup(const camera_record& camera);

struct projection_model {
    Eigen::VectorXf mean_x;
    Eigen::VectorXf mean_y;
    Eigen::VectorXf depth;
    Eigen::MatrixXf basis_x; // rows x 30
    Eigen::MatrixXf basis_y;
    Eigen::Matrix4f projection = Eigen::Matrix4f::Zero();
    float translation_scale_x = 0.f;
    float translation_scale_y = 0.f;
    float reference_distance = 0.f;

    int rows() const { return static_cast<int>(mean_x.size()); }
};

// Row k takes head vertex rows[k]; the camera values come from the setup.
projection_model make_projection_model(const head_model& model, std::span<const std::int32_t> rows,
                                       const camera_setup& camera);

// From entries 0..5 of a parameter vector (at least 6 values).
model_pose make_model_pose(std::span<const float> parameters);
// Rotation Rz * Ry * Rx of the three angles, as a quaternion qz qy qx.
Eigen::Quaternionf rotation_of(float rx, float ry, float rz);

// The same angle in (-pi, pi]; a value that is not a number stays one.
float wrap_angle(float radians);
// Wraps rx, ry and rz (entries 0..2) of a parameter vector, with ry in
// [-pi/2, pi/2]; the rotation they make does not change.
void wrap_pose_angles(std::span<float> parameters);

// projection * [R | t] with t = (tx sx, ty sy, -reference / s).
Eigen::Matrix4f pose_matrix(const projection_model& model, const model_pose& pose);

// Image positions of the rows with the 30 latents applied (column i = row i).
Eigen::Matrix2Xf project_landmarks(const projection_model& model, const model_pose& pose, const float* latents);
void project_landmarks(const projection_model& model, const model_pose& pose, const float* latents,
                       Eigen::Matrix2Xf& out);

// Image x, y and the undivided third homogeneous coordinate of the mean
// shape.
Eigen::Matrix3Xf project_vertices(const projection_model& model, const model_pose& pose);

void copy_model_row(projection_model& destination, const projection_model& source, int destination_row, int source_row);

} // namespace zvl::features
