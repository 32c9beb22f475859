#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace zvl {

// Splits a column-major 4x4 matrix into scale, rotation (a quaternion whose
// members are stored x, y, z, w), translation, skew and perspective, so that
// a matrix built as translation * rotation * skew * scale gives it back.
// Returns false for a degenerate matrix (|m[3][3]| or the determinant of the
// affine part below the single-precision epsilon); nothing is written then.
// A negative determinant yields three negative scale factors.
bool decompose_matrix(const glm::mat4& matrix, glm::vec3& scale, glm::quat& rotation, glm::vec3& translation,
                      glm::vec3& skew, glm::vec4& perspective);

} // namespace zvl
