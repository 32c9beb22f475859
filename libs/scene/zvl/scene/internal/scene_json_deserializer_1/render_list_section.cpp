/*
 * Builds the scene's render lists from the "render_list" section and hands one of them to the
 * scene. Each task ties a layer to a render target, optionally with sub-geometry names and a blit
 * target. Render targets must already be registered in m_render_targets, while a layer that a task
 * names first is created on the spot. The legacy on-face entities must exist by then too, because
 * their names decide which tasks also draw the retouch sub-geometry.
 */
#include "zvl/scene/scene.hpp"

#include "zvl/scene/internal/scene_errors.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/json_reading.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/scene_json_deserializer_1.hpp"

#include "zvl/scene/internal/scene/layer.hpp"
#include "zvl/scene/internal/scene/render_list.hpp"

#include <zvl/interfaces/entity.hpp>
#include <zvl/utils/errors.hpp>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace zvl {

namespace {

namespace errors = scene_errors::render_lists;
// Joined to the scene name without a separator: a scene "demo" gets the list "demoempty_list".
constexpr const char* k_empty_list_suffix = "empty_list";
// Appended to the sub-geometries of a task whose layer the legacy on-face
// entities draw in.
constexpr const char* k_retouch = "retouch";

} // namespace

void scene_json_deserializer_1::get_render_list(const nlohmann::json& root)
{
    const nlohmann::json* section = config_reading::find_member(root, "render_list");
    if (section == nullptr) {
        // A scene always has a render list.
        m_scene->set_render_list(std::make_shared<render_list>(m_scene->get_name() + k_empty_list_suffix));
        return;
    }

    for (const auto& item : section->items()) {
        auto list = std::make_shared<render_list>(item.key());
        for (const nlohmann::json& task : config_reading::array_elements(item.value())) {
            // Stays without a value when the key is absent, which append_task sees as distinct
            // from an empty list. The retouch name is added only when a list was given.
            std::optional<std::vector<std::string>> sub_geometries;
            if (const nlohmann::json* names = config_reading::find_member(task, "sub_geometries"))
                sub_geometries = names->get<std::vector<std::string>>();
            const std::string layer_name = task.at("layer").get<std::string>();
            // Registering the new layer here means the find_or_throw on m_layers below finds it.
            if (m_layers.find(layer_name) == m_layers.end()) {
                auto created = std::make_shared<layer>(layer_name);
                m_layers.emplace(layer_name, created);
                m_scene->add_layer(created);
            }
            // The layer draws the retouch sub-geometry once, however many
            // on-face entities share it.
            if (sub_geometries && std::any_of(m_legacy_onface_entities.begin(), m_legacy_onface_entities.end(),
                                              [&layer_name](const auto& entity) {
                                                  // A substring test, not equality: layer "face"
                                                  // matches an entity named "face_2", but layer
                                                  // "face_2" does not match an entity "face".
                                                  return entity->get_name().find(layer_name) != std::string::npos;
                                              }))
                sub_geometries->push_back(k_retouch);

            auto drawn = find_or_throw(m_layers, layer_name);
            auto target = find_or_throw(m_render_targets, task.at("render_target").get<std::string>());
            // The index returned identifies the task in the calls that follow, so it has to come
            // from this same list.
            const std::int32_t index = list->append_task(drawn, target, sub_geometries);
            list->mark_configured_task(index);
            if (const nlohmann::json* blit = config_reading::find_member(task, "blit"))
                list->set_task_blit_target(find_or_throw(m_render_targets, blit->get<std::string>()), index);
        }
        // Once the list is complete: a check per task would walk the list
        // again for every task.
        list->check_frame_draw_commands();
        // Lists are kept in the order items() yields them, which for a JSON object is sorted by
        // key: "a" comes before "b" even if the file writes "b" first. Only the front list is
        // given to the scene below.
        m_render_lists.push_back(list);
    }
    if (m_render_lists.empty())
        raise<std::logic_error>(config_reading::k_source, errors::k_no_list_line, errors::k_no_list_condition);
    m_scene->set_render_list(m_render_lists.front());
}

} // namespace zvl
