#pragma once

#include <zvl/scene/internal/assets/meshes/skinned_mesh_data.hpp>

#include <array>
#include <string>
#include <vector>

namespace zvl::test {

// One triangle in the skinned layout drawn once per sub-geometry name, two
// bones, no tracks. With a skeleton: a root bone and its child.
inline skinned_mesh_data skinned_triangle(std::vector<std::string> parts, bool skeleton = false)
{
    skinned_mesh_data data;
    data.vertices.resize(3);
    data.indices16 = {0, 1, 2};
    data.sub_geometries.assign(parts.size(), {0, 3, 0});
    data.sub_geometry_names = std::move(parts);
    data.bone_count = 2;
    if (skeleton) {
        data.bone_parents = {255, 0};
        data.bone_matrices.resize(2);
        data.bone_names = {"root", "arm"};
    }
    return data;
}

// Hips, Spine and Neck one unit apart with one bind frame, drawn as one
// triangle: enough of a skeleton for a simulator.
inline skinned_mesh_data spine_rig()
{
    skinned_mesh_data data;
    data.vertices.resize(3);
    data.indices16 = {0, 1, 2};
    data.sub_geometries = {{0, 3, 0}};
    data.sub_geometry_names = {"body"};
    data.bone_count = 3;
    skinned_mesh_animation bind{"bind", 0, 1, {}, 1};
    bind.frames = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0},
                   {1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0},
                   {1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0}};
    data.animations.push_back(bind);
    data.bone_parents = {0, 0, 1};
    auto at = [](float y) { return std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, y, 0, 1}; };
    data.bone_matrices = {at(0), at(-1), at(-2)};
    data.bone_names = {"Hips", "Spine", "Neck"};
    return data;
}

} // namespace zvl::test
