#pragma once

#include "zvl/scene/internal/assets/meshes/mesh_data.hpp"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zvl::builtin_meshes {

using generator = std::function<mesh_data(const std::string& key, bool dynamic_positions)>;

// Every built-in mesh generator by built-in name, in registration order.
// Meshes whose tables this build lacks throw std::runtime_error
// "<name> is not available in this build".
const std::vector<std::pair<std::string, generator>>& generators();

// Built-in names of the meshes that rebuild their geometry every frame, in
// registration order.
const std::vector<std::string>& dynamic_mesh_names();

} // namespace zvl::builtin_meshes
