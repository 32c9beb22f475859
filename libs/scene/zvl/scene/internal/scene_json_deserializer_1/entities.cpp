#include "zvl/scene/internal/scene_json_deserializer_1/scene_json_deserializer_1.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/internal/entity/entity.hpp"
#include "zvl/scene/internal/scene/layer.hpp"
#include "zvl/scene/scene.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/json_reading.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/structure_limits.hpp"

#include <zvl/interfaces/material.hpp>
#include <zvl/utils/errors.hpp>

#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace zvl {

namespace {

using namespace config_reading;

namespace errors = scene_errors::entities;
// Materials named so are never drawn on the face by the legacy engine.
constexpr std::string_view k_retouch = "retouch";
// An on-face material's layer is its name after this.
constexpr std::string_view k_shaders_folder = "shaders/";
// What a draw-slot owner that no entity has fails with, unreported.
constexpr const char* k_key_not_found = "unordered_map::at: key not found";

// The entity object's "reuse_draw_id" member, or null.
const nlohmann::json* reused_draw_id(const nlohmann::json& object) { return find_member(object, "reuse_draw_id"); }

// The entity registered under the name, as the scene's entity type; a name
// no entity has throws std::out_of_range without a report.
std::shared_ptr<entity> registered_entity(const scene_json_deserializer_1::name_map<interfaces::entity>& entities,
                                          const std::string& name)
{
    auto found = entities.find(name);
    if (found == entities.end())
        throw std::out_of_range(k_key_not_found);
    return std::dynamic_pointer_cast<entity>(found->second);
}

} // namespace

void scene_json_deserializer_1::ensure_layer(const std::string& name)
{
    if (m_layers.find(name) != m_layers.end())
        return;
    auto created = std::make_shared<layer>(name);
    m_layers.emplace(name, created);
    m_scene->add_layer(created);
}

void scene_json_deserializer_1::add_entity_to_layers(const std::shared_ptr<interfaces::entity>& entity,
                                                     const nlohmann::json& object)
{
    if (const nlohmann::json* one = find_member(object, "layer")) {
        const std::string name = one->get<std::string>();
        ensure_layer(name);
        entity->add_into_layer(find_or_throw(m_layers, name));
        return;
    }
    if (const nlohmann::json* several = find_member(object, "layers")) {
        for (const nlohmann::json& element : config_reading::array_elements(*several)) {
            const std::string name = element.get<std::string>();
            ensure_layer(name);
            entity->add_into_layer(find_or_throw(m_layers, name));
        }
    }
}

void scene_json_deserializer_1::get_entities(const nlohmann::json& root)
{
    const nlohmann::json* section = find_member(root, "entities");
    if (section == nullptr)
        return;
    check_entity_count(*section);

    for (const auto& item : section->items()) {
        const std::string& name = item.key();
        const nlohmann::json& object = item.value();
        // A shared draw slot takes no draw id of its own from the scene.
        std::shared_ptr<interfaces::entity> made;
        if (reused_draw_id(object) != nullptr)
            made = make_entity(name);
        else
            made = m_scene->create_entity(name);
        if (!object.is_object())
            throw nlohmann::json::type_error::create(
                302, "type must be object, but is " + std::string(object.type_name()), &object);

        if (const nlohmann::json* listed = find_member(object, "components")) {
            if (listed->is_array() || listed->is_string()) {
                const auto names = listed->is_string() ? std::vector<std::string>{listed->get<std::string>()}
                                                       : listed->get<std::vector<std::string>>();
                for (const std::string& component_name : names)
                    made->add_component(find_or_throw(m_components, component_name));
            } else {
                get_components(object, made);
            }
        }
        add_entity_to_layers(made, object);
        if (const nlohmann::json* active = find_member(object, "active"))
            made->set_active(active->get<bool>());
        if (const nlohmann::json* legacy = find_member(object, "add_to_legacy_entities_list"))
            if (legacy->get<bool>())
                m_legacy_entities.push_back(made);
        config_reading::mark_serializable(made);
        m_entities.emplace(name, made);
    }

    share_draw_ids(*section);
    create_onface_entities();
}

// Every entity of a chain a -> b -> c reuses the draw id of the chain's
// owner c, the first entity without "reuse_draw_id", whatever order the
// names come in. Each name's owner is found once and remembered, and an
// array section's element names are indexed once, so long chains cost
// linear time.
void scene_json_deserializer_1::share_draw_ids(const nlohmann::json& section)
{
    std::unordered_map<std::string, const nlohmann::json*> elements;
    if (!section.is_object())
        for (const auto& item : section.items())
            elements.emplace(item.key(), &item.value());
    auto object_of = [&section, &elements](const std::string& name) -> const nlohmann::json* {
        if (section.is_object())
            return find_member(section, name);
        const auto found = elements.find(name);
        return found != elements.end() ? found->second : nullptr;
    };

    // The owner of every name whose chain has been followed to its end.
    std::unordered_map<std::string, std::string> owner_of;
    for (const auto& item : section.items()) {
        const nlohmann::json* target = reused_draw_id(item.value());
        if (target == nullptr)
            continue;
        auto sharing = registered_entity(m_entities, item.key());

        // The names followed from this item; a name met twice on it is a
        // cycle.
        std::vector<std::string> chain{item.key()};
        std::unordered_set<std::string> on_chain{item.key()};
        std::string owner_name = target->get<std::string>();
        for (;;) {
            registered_entity(m_entities, owner_name);
            if (on_chain.contains(owner_name)) {
                std::string names;
                for (const std::string& link : chain)
                    names += link + " -> ";
                names += owner_name;
                raise<std::runtime_error>(k_source, errors::k_draw_id_cycle_line,
                                          format(errors::k_draw_id_cycle, item.key().c_str(), names.c_str()));
            }
            if (auto known = owner_of.find(owner_name); known != owner_of.end()) {
                owner_name = known->second;
                break;
            }
            const nlohmann::json* next_object = object_of(owner_name);
            const nlohmann::json* next = next_object != nullptr ? reused_draw_id(*next_object) : nullptr;
            if (next == nullptr)
                break;
            on_chain.insert(owner_name);
            chain.push_back(owner_name);
            owner_name = next->get<std::string>();
        }
        for (const std::string& link : chain)
            owner_of.emplace(link, owner_name);

        auto owner = registered_entity(m_entities, owner_name);
        if (sharing == nullptr || owner == nullptr || !owner->draw_index())
            raise<std::runtime_error>(k_source, errors::k_no_draw_id_line,
                                      format(errors::k_no_draw_id, owner_name.c_str()));
        sharing->set_draw_index(*owner->draw_index());
        sharing->set_owns_draw_index(false);
    }
}

void scene_json_deserializer_1::create_onface_entities()
{
    for (const auto& material : m_legacy_onface_materials) {
        const std::string name = material->get_name();
        if (name.find(k_retouch) != std::string::npos)
            continue;
        const std::size_t folder = name.find(k_shaders_folder);
        const std::string layer_name =
            folder == std::string::npos ? name : name.substr(folder + k_shaders_folder.size());
        auto made = m_scene->create_entity(name);
        made->add_into_layer(find_or_throw(m_layers, layer_name));
        m_entities.emplace(name, made);
        m_legacy_onface_entities.push_back(made);
    }
}

} // namespace zvl
