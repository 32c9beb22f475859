// Configuration updates of a running format-2 effect: whether a new text
// differs only in plain prefab settings, and handing those settings to the
// prefab instances' scripts.

#include "zvl/scene/internal/scene_json_deserializer_2/scene_json_deserializer_2.hpp"

#include "zvl/scene/internal/scene_json_deserializer_2/format_2_checks.hpp"
#include "zvl/scene/internal/scene_json_deserializer_2/format_2_errors.hpp"

#include <zvl/utils/log.hpp>

#include <algorithm>

namespace zvl {

namespace {

constexpr const char* k_log_tag = "scene_json_deserializer_2";

// Accepts comments in the text and throws on malformed JSON. The depth check comes before anything
// else touches the value, because collecting, copying and comparing it recurse once per level.
nlohmann::json parse_update(const std::string& text)
{
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, true, true);
    format_2_checks::check_depth(parsed);
    return parsed;
}

// The instances of a list without index are loaded by name, not handed
// settings: any change to such a list needs a reload.
bool same_unindexed_lists(const nlohmann::json& loaded, const nlohmann::json& update)
{
    // Finds lists that were removed or changed since loading. Lists with an index placeholder are
    // skipped, since their settings may differ.
    for (const auto& item : loaded.items()) {
        if (!item.value().is_array() || format_2_checks::index_placeholder(item.key()) != nullptr)
            continue;
        const auto found = update.find(item.key());
        if (found == update.end() || *found != item.value())
            return false;
    }
    // Lists in both texts are already known to be equal, so only new ones are left to find: {"a":
    // [1]} against {"a": [1], "b": [2]} passes the first loop and fails here on "b".
    for (const auto& item : update.items()) {
        if (!item.value().is_array() || format_2_checks::index_placeholder(item.key()) != nullptr)
            continue;
        if (!loaded.contains(item.key()))
            return false;
    }
    return true;
}

} // namespace

// Gathers the members whose key starts with '@', at any depth, without looking inside them. The
// map key joins only the nearest parent's key, not the whole path: {"a": {"b": {"@x": 1}}} gives
// "b@x". Directly inside an array element the parent is the element's index, as in "0@x".
void scene_json_deserializer_2::collect_parameters(parameter_map& map, const nlohmann::json& value,
                                                   const std::string& parent_key)
{
    if (!value.is_structured())
        return;
    for (const auto& item : value.items()) {
        const std::string& key = item.key();
        if (!key.empty() && key.front() == '@')
            map.emplace(parent_key + key, item.value());
        else
            collect_parameters(map, item.value(), key);
    }
}

// What two configurations are compared by: settings cleared, neither
// "script" nor "scene".
void scene_json_deserializer_2::make_comparable(nlohmann::json& config)
{
    // Clearing keeps the keys, so without the erasures below, adding or dropping "script" or
    // "scene" would still count as a difference.
    clear_settings(config);
    if (config.is_object()) {
        config.erase("script");
        config.erase("scene");
    }
}

// Keeps the three forms compare_config needs: the full text for unindexed lists, the cleared copy
// for structure, and the '@' parameters, whose values the clearing wipes.
void scene_json_deserializer_2::keep_config(const nlohmann::json& config)
{
    m_config = config;
    m_compared_config = config;
    make_comparable(m_compared_config);
    collect_parameters(m_config_parameters, config, std::string());
}

// Empties values but keeps their type and key, so a number becomes 0 and an object {}. In an
// indexed list the elements and instance names survive: {"faces": [{"hat": {"size": 2}}]} becomes
// {"faces": [{"hat": {}}]}, so adding or renaming an instance still shows.
void scene_json_deserializer_2::clear_settings(nlohmann::json& config)
{
    for (auto& item : config.items()) {
        if (format_2_checks::index_placeholder(item.key()) == nullptr) {
            item.value().clear();
            continue;
        }
        for (nlohmann::json& element : item.value())
            for (auto& instance : element.items())
                instance.value().clear();
    }
}

// Returns true when the update differs from the kept configuration only in what the comparison
// ignores. With nothing kept, or an empty configuration, the answer is false.
bool scene_json_deserializer_2::compare_config(const std::string& config)
{
    std::lock_guard lock(m_mutex);
    if (m_config.is_null() || (m_config.is_structured() && m_config.empty()))
        return false;
    nlohmann::json update = parse_update(config);
    if (m_config.is_object() && update.is_object() && !same_unindexed_lists(m_config, update))
        return false;

    // Must precede make_comparable, which empties the values these parameters are read from.
    parameter_map update_parameters;
    collect_parameters(update_parameters, update, std::string());
    make_comparable(update);
    // The sizes are compared first because std::equal is given no end for the second map and would
    // read past it if that were shorter.
    return m_compared_config == update && m_config_parameters.size() == update_parameters.size() &&
           std::equal(m_config_parameters.begin(), m_config_parameters.end(), update_parameters.begin(),
                      [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; });
}

// The text is parsed before the engine is checked, so malformed settings throw even without an
// engine; valid ones are then logged as an error and dropped.
void scene_json_deserializer_2::set_prefab_settings(const std::string& settings)
{
    const nlohmann::json update = parse_update(settings);
    if (!m_script_engine) {
        log_message(severity_level::error, k_log_tag, "%s", format_2_errors::no_engine);
        return;
    }
    m_script_engine(emit_prefab_settings(update));
}

} // namespace zvl
