/*
 * Pairs built-in mesh names with the functions that build them, in one table made on the first
 * call and handed out by reference afterwards.
 */
#include "zvl/scene/internal/assets/meshes/builtin_registry.hpp"

#include "zvl/scene/internal/assets/meshes/generators.hpp"

namespace zvl::builtin_meshes {

const std::vector<std::pair<std::string, generator>>& generators()
{
    // A vector keeps the order written here, which a map would lose; finding a name means walking
    // it.
    static const std::vector<std::pair<std::string, generator>> table{
        {"meshes/face", face},
        {"meshes/beauty", beauty},
        {"meshes/fs_tri", full_screen_triangle},
        {"meshes/quad", quad},
        {"meshes/wireframe", wireframe},
        {"meshes/static_pos", static_positions},
        {"meshes/hand_skelet", hand_skeleton},
        {"meshes/tex_nails", textured_nails},
        {"meshes/lashes", lashes},
        {"meshes/landmarks", face_landmarks},
        {"meshes/lips_morph", lips_morph},
        {"meshes/face_box", face_box},
        {"meshes/body_lms", body_landmarks},
    };
    return table;
}

} // namespace zvl::builtin_meshes
