#include "zvl/renderer_common/internal/decompose_matrix.hpp"

#include <zvl/types/pose.hpp>

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>

namespace zvl {

// The glm form of the one decomposition the library has: glm matrices are
// column-major like zvl::mat4, so the floats copy across unchanged.
bool decompose_matrix(const glm::mat4& matrix, glm::vec3& scale, glm::quat& rotation, glm::vec3& translation,
                      glm::vec3& skew, glm::vec4& perspective)
{
    mat4 m;
    std::copy_n(glm::value_ptr(matrix), 16, m.begin());
    vec3 s, t, k;
    quat q;
    vec4 p;
    if (!decompose_matrix(m, s, q, t, k, p))
        return false;
    scale = glm::vec3(s[0], s[1], s[2]);
    rotation = glm::quat(q[3], q[0], q[1], q[2]);
    translation = glm::vec3(t[0], t[1], t[2]);
    skew = glm::vec3(k[0], k[1], k[2]);
    perspective = glm::vec4(p[0], p[1], p[2], p[3]);
    return true;
}

} // namespace zvl
