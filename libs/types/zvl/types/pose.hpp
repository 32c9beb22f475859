#pragma once

#include <zvl/interfaces/value_records.hpp>
#include <zvl/types/transformation.hpp>

#include <array>

namespace zvl {

// 4x4 matrices are 16 floats stored column by column: a translation sits in
// entries 12, 13 and 14, and diagonal entry (i, i) is entry 5 * i.
using mat4 = std::array<float, 16>;
using vec3 = interfaces::vec3;
using vec4 = std::array<float, 4>;
// x, y, z, w.
using quat = std::array<float, 4>;

// The placement a scene transformation component derives from a pose
// matrix: translation, Euler angles in degrees (pitch, yaw, roll), scale and
// the matrix itself.
struct pose_fields {
    vec3 translation{0.f, 0.f, 0.f};
    vec3 rotation{0.f, 0.f, 0.f};
    vec3 scale{1.f, 1.f, 1.f};
    mat4 local_matrix{1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f};
};

// The 2D transformation that takes a tracked face's normalised coordinates
// (-1..1, y up, across rect) through `to_frame` into a frame: the x axis is
// first scaled by face_pose[0][0] / face_pose[1][1] (1 when [0][0] is 0)
// and last by projection[1][1] / projection[0][0]. rect needs a positive
// size.
transformation make_face_transformation(const mat4& face_pose, const mat4& projection, const pixel_rect& rect,
                                        const transformation& to_frame);

// Splits a matrix into translation, scale, rotation, skew and perspective.
// Returns false, writing nothing, for a degenerate matrix (last diagonal
// entry or the determinant of the perspective part within a float epsilon
// of zero).
bool decompose_matrix(const mat4& matrix, vec3& scale, quat& rotation, vec3& translation, vec3& skew,
                      vec4& perspective);

// Stores matrix as the local matrix and, when it decomposes, its
// translation, scale and Euler angles. A degenerate matrix leaves
// translation, rotation and scale as they were.
void matrix_to_euler_angles(pose_fields& pose, const mat4& matrix);

// The adjugate times the reciprocal of the determinant; a singular matrix
// gives infinities or NaN.
mat4 mat4_inverse(const mat4& m);

} // namespace zvl
