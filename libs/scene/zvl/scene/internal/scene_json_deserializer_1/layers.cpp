/*
 * Creates a layer for each name under "layers" and shares the same object between m_layers and the
 * scene; the order is that of the sorted keys, since the JSON library does not keep the written
 * order.
 */
#include "zvl/scene/scene.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/json_reading.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/scene_json_deserializer_1.hpp"

#include "zvl/scene/internal/scene/layer.hpp"

namespace zvl {

// Only the item names matter: the values are not read.
void scene_json_deserializer_1::get_layers(const nlohmann::json& root)
{
    const nlohmann::json* section = config_reading::find_member(root, "layers");
    if (section == nullptr)
        return;
    for (const auto& item : section->items()) {
        auto created = std::make_shared<layer>(item.key());
        m_layers.emplace(item.key(), created);
        m_scene->add_layer(created);
    }
}

} // namespace zvl
