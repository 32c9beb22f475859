#include "zvl/scene/internal/scene_json_deserializer_1/scene_json_deserializer_1.hpp"

#include "zvl/scene/internal/scene_json_deserializer_1/json_reading.hpp"

namespace zvl {

void scene_json_deserializer_1::prescan_entity_meshes(const nlohmann::json&) {}

void scene_json_deserializer_1::get_meshes(const nlohmann::json&) {}

std::shared_ptr<interfaces::mesh> scene_json_deserializer_1::load_mesh(const std::string&, const std::string&,
                                                                      const std::vector<std::string>&, bool)
{
    config_reading::raise_unavailable("meshes");
}

} // namespace zvl
