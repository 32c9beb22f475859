#pragma once

#include <zvl/scene/internal/assets/meshes/skinned_mesh_data.hpp>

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

} // namespace zvl::test
