#include "zvl/scene/internal/scene_json_deserializer_1/scene_json_deserializer_1.hpp"

#include "zvl/scene/internal/scene/scene.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/json_reading.hpp"

#include <zvl/interfaces/entity.hpp>

namespace zvl {

namespace {

// The parent name that always means the scene's root, even when an entity
// has that name.
constexpr const char* k_root = "root";

} // namespace

// Links the flat entities into the scene's tree: parents in key order, each
// parent's children in the order listed, then the on-face entities under
// the root.
void scene_json_deserializer_1::get_hierarchy(const nlohmann::json& root)
{
    const nlohmann::json* section = config_reading::find_member(root, "hierarchy");
    if (section == nullptr)
        return;

    for (const auto& item : section->items()) {
        for (const nlohmann::json& child_name : item.value()) {
            auto parent = item.key() == k_root ? m_scene->get_root() : find_or_throw(m_entities, item.key());
            auto child = find_or_throw(m_entities, child_name.get<std::string>());
            parent->add_child(child);
        }
    }
    for (const auto& onface : m_legacy_onface_entities)
        m_scene->get_root()->add_child(onface);
}

} // namespace zvl
