#include "zvl/scene/internal/assets/meshes/builtin_registry.hpp"

#include "zvl/scene/internal/assets/meshes/generators.hpp"

#include <zvl/utils/errors.hpp>

#include <stdexcept>

namespace zvl::builtin_meshes {

namespace {

constexpr const char* k_unavailable = "%s is not available in this build";

generator unavailable(const char* name)
{
    return [name](const std::string&, bool) -> mesh_data { throw std::runtime_error(format(k_unavailable, name)); };
}

} // namespace

const std::vector<std::pair<std::string, generator>>& generators()
{
    static const std::vector<std::pair<std::string, generator>> table{
        {"meshes/face", unavailable("meshes/face")},
        {"meshes/beauty", unavailable("meshes/beauty")},
        {"meshes/fs_tri", full_screen_triangle},
        {"meshes/quad", quad},
        {"meshes/wireframe", unavailable("meshes/wireframe")},
        {"meshes/static_pos", unavailable("meshes/static_pos")},
        {"meshes/hand_skelet", hand_skeleton},
        {"meshes/tex_nails", textured_nails},
        {"meshes/lashes", unavailable("meshes/lashes")},
        {"meshes/landmarks", face_landmarks},
        {"meshes/lips_morph", unavailable("meshes/lips_morph")},
        {"meshes/face_box", face_box},
        {"meshes/body_lms", body_landmarks},
    };
    return table;
}

const std::vector<std::string>& dynamic_mesh_names()
{
    static const std::vector<std::string> names{"meshes/lashes", "meshes/landmarks", "meshes/face_box",
                                                "meshes/tex_nails", "meshes/body_lms"};
    return names;
}

} // namespace zvl::builtin_meshes
