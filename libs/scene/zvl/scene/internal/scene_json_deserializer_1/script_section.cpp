/*
 * Reads the optional "script" section into a script_description. The "type" word is required and
 * is matched against a table to pick one of two engine kinds, while a missing "entry_point"
 * becomes an empty string. The kind decides whether the legacy data held in the deserializer's
 * members goes along. The result is assigned last, so an absent section or a thrown error leaves
 * the caller's value as it was.
 */
#include "zvl/scene/internal/scene_json_deserializer_1/json_reading.hpp"

#include "zvl/scene/internal/scene_errors.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/scene_json_deserializer_1.hpp"

#include <zvl/utils/errors.hpp>

#include <memory>
#include <stdexcept>

// The "script" section: which engine runs the effect's scripts, and the
// entry script it runs once the effect is activated. Only described here:
// the effect's owner builds the engine and queues the entry script.

namespace zvl {

namespace {

namespace errors = scene_errors::scripts;

enum class engine_kind { scene, legacy };

constexpr config_reading::word<engine_kind> k_type_words[] = {
    {"scene", engine_kind::scene},
    {"latest", engine_kind::scene},
    {"rigo", engine_kind::legacy},
    {"legacy", engine_kind::legacy},
};

} // namespace

void scene_json_deserializer_1::get_script(const nlohmann::json& root, std::optional<script_description>& script)
{
    const nlohmann::json* section = config_reading::find_member(root, "script");
    if (section == nullptr)
        return;
    const nlohmann::json* type_value = config_reading::find_member(*section, "type");
    if (type_value == nullptr)
        raise_assert<std::logic_error>(config_reading::k_source, errors::k_no_type_line, errors::k_no_type,
                                       errors::k_no_type_condition);
    std::string type = type_value->get<std::string>();
    std::string entry_point;
    if (const nlohmann::json* entry = config_reading::find_member(*section, "entry_point"))
        entry_point = entry->get<std::string>();

    // The kind only decides on the legacy data; the description keeps the word as written, so
    // "latest" stays "latest" and does not become "scene".
    const engine_kind* kind = config_reading::lookup(k_type_words, type);
    if (kind == nullptr)
        raise<std::runtime_error>(config_reading::k_source, errors::k_invalid_type_line, errors::k_invalid_type + type);
    // Stays null for the scene kind, so a null pointer in the description goes with "scene" and
    // "latest".
    std::shared_ptr<const legacy_script_data> legacy;
    if (*kind == engine_kind::legacy)
        legacy = std::make_shared<legacy_script_data>(legacy_script_data{m_legacy_entities, m_legacy_onface_materials,
                                                                         m_legacy_onface_entities,
                                                                         m_legacy_material_sets, m_effect_url});

    script = script_description{std::move(type), std::move(entry_point), m_script_prefix, std::move(legacy)};
}

} // namespace zvl
