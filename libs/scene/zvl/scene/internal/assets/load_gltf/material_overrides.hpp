#pragma once

#include "zvl/scene/internal/assets/load_gltf/load_gltf.hpp"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <vector>

namespace zvl::gltf_scene {

// The configuration's description for a glTF material: the one of its own
// name, else the one of material_names[0]; null when neither exists.
const nlohmann::json* find_material_description(const nlohmann::json& material_configs, const std::string& name,
                                                const std::vector<std::string>& material_names);

// The material `name` built from a description: shader path, state,
// samplers, parameters, topology and instance count, then marked as
// configured. Missing or mistyped keys throw (the JSON library's errors for
// keys inside the state and the samplers).
std::shared_ptr<interfaces::material> make_described_material(const std::string& name,
                                                              const nlohmann::json& description,
                                                              const gltf_destination& destination);

} // namespace zvl::gltf_scene
