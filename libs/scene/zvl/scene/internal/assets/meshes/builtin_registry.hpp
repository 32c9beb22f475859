#pragma once

#include "zvl/scene/internal/assets/meshes/mesh_data.hpp"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zvl::builtin_meshes {

using generator = std::function<mesh_data(const std::string& key, bool dynamic_positions)>;

// Every built-in mesh generator by built-in name, in registration order.
const std::vector<std::pair<std::string, generator>>& generators();

} // namespace zvl::builtin_meshes
