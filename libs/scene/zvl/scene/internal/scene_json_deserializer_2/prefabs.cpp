// Prefabs: reading a prefab's configuration, resolving its index and
// parameters, loading it into the format-1 document with its dependencies,
// and the script lines that instantiate it and hand it its settings.

#include "zvl/scene/internal/scene_json_deserializer_2/scene_json_deserializer_2.hpp"

#include "zvl/scene/internal/scene_json_deserializer_2/format_2_checks.hpp"
#include "zvl/scene/internal/scene_json_deserializer_2/format_2_errors.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/json_reading.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/structure_limits.hpp"

#include <zvl/utils/errors.hpp>
#include <zvl/utils/resource_manager.hpp>
#include <zvl/utils/sdk_config.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zvl {

namespace {

namespace errors = format_2_errors;

constexpr const char* k_prefab_folder = "zvl_prefabs/";
constexpr const char* k_prefab_config = "/config.json";
constexpr const char* k_variable_prefix = "zvl_";

// Every occurrence of the placeholder replaced by the number, scanning on
// after each inserted number.
std::string replace_placeholder(const std::string& text, const std::string& placeholder, const std::string& number)
{
    std::string replaced;
    replaced.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t found = text.find(placeholder); found != std::string::npos; found = text.find(placeholder, from)) {
        replaced.append(text, from, found - from);
        replaced += number;
        from = found + placeholder.size();
    }
    replaced.append(text, from, std::string::npos);
    return replaced;
}

// An integer keeps its low 32 bits and a boolean gives 0 or 1; a floating
// number is truncated toward zero and held to the 32-bit range, which a
// plain conversion would leave undefined.
std::int32_t read_apply_order(const nlohmann::json& value)
{
    if (!value.is_number_float())
        return value.get<std::int32_t>();
    const double truncated = std::trunc(value.get<double>());
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(truncated, low, high));
}

// Held to the float range for the same reason.
float read_adjustment(const nlohmann::json& value)
{
    if (!value.is_number_float())
        return value.get<float>();
    constexpr double largest = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(value.get<double>(), -largest, largest));
}

void keep_largest(const nlohmann::json& camera, const char* key, float& largest)
{
    auto found = camera.find(key);
    if (found == camera.end())
        return;
    const float value = read_adjustment(*found);
    if (value > largest)
        largest = value;
}

// A hash that agrees with JSON equality, which holds between numbers of
// different kinds (1 and 1.0 are equal): every number hashes as a double.
// The depth of a value is bounded before it is merged.
std::size_t value_hash(const nlohmann::json& value)
{
    auto combine = [](std::size_t seed, std::size_t h) {
        return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    };
    std::size_t seed = static_cast<std::size_t>(value.type()) * 31u;
    switch (value.type()) {
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
        return std::hash<double>{}(value.get<double>());
    case nlohmann::json::value_t::string:
        return combine(seed, std::hash<std::string_view>{}(value.get_ref<const std::string&>()));
    case nlohmann::json::value_t::boolean:
        return combine(seed, value.get<bool>() ? 1u : 0u);
    case nlohmann::json::value_t::array:
        for (const nlohmann::json& element : value)
            seed = combine(seed, value_hash(element));
        return seed;
    case nlohmann::json::value_t::object:
        for (const auto& member : value.items())
            seed = combine(combine(seed, std::hash<std::string_view>{}(member.key())), value_hash(member.value()));
        return seed;
    default:
        return seed;
    }
}

// The values of a JSON value, itself included, counted up to one past
// `limit` so that a large value costs no more than the bound.
std::size_t count_values(const nlohmann::json& value, std::size_t limit)
{
    std::size_t count = 0;
    std::vector<const nlohmann::json*> pending{&value};
    while (!pending.empty() && count <= limit) {
        const nlohmann::json* current = pending.back();
        pending.pop_back();
        ++count;
        if (current->is_structured())
            for (const nlohmann::json& child : *current)
                pending.push_back(&child);
    }
    return count;
}

// Throws the message followed by the chain from the name's first link, then
// the name again ("a -> b -> a"), when the chain holds the name.
void refuse_repeated(const std::vector<std::string>& chain, const std::string& name, std::string message)
{
    auto repeated = std::find(chain.begin(), chain.end(), name);
    if (repeated == chain.end())
        return;
    for (; repeated != chain.end(); ++repeated)
        message += *repeated + " -> ";
    throw std::runtime_error(message + name);
}

} // namespace

scene_json_deserializer_2::prefab scene_json_deserializer_2::read_prefab_config(const std::string& name)
{
    // Effect content names the prefab: it resolves inside the effect folder
    // and the resource folders only.
    format_2_checks::check_name(name);
    auto text = m_prefab_texts.find(name);
    if (text == m_prefab_texts.end()) {
        std::string read = scoped_singleton<resource_manager>::instance().read_effect_resource_text(
            m_effect_url, k_prefab_folder + name + k_prefab_config);
        text = m_prefab_texts.emplace(name, std::move(read)).first;
    }
    prefab record;
    record.config_text = text->second;
    record.prefab_name = name;
    return record;
}

nlohmann::json scene_json_deserializer_2::parse_prefab_config(prefab& record)
{
    auto parse = [&record](const std::string& text) {
        nlohmann::json config;
        try {
            config = nlohmann::json::parse(text, nullptr, true, true);
        } catch (const nlohmann::json::parse_error& e) {
            throw std::runtime_error(record.prefab_name + errors::bad_prefab_json + e.what());
        }
        format_2_checks::check_depth(config);
        return config;
    };
    nlohmann::json config;
    if (!record.index_placeholder.empty() && record.config_text.find(record.index_placeholder) != std::string::npos) {
        config =
            parse(replace_placeholder(record.config_text, record.index_placeholder, std::to_string(record.list_index)));
    } else {
        // Every instance and dependency of the prefab reads the same text.
        auto parsed = m_parsed_prefabs.find(record.prefab_name);
        if (parsed == m_parsed_prefabs.end() || parsed->second.text != record.config_text)
            parsed =
                m_parsed_prefabs
                    .insert_or_assign(record.prefab_name, parsed_prefab{record.config_text, parse(record.config_text)})
                    .first;
        config = parsed->second.config;
    }
    apply_prefab_parameters(record, config);
    // A prefab is merged into the converted document before the document's
    // own shape is checked: the same bounds hold for it first.
    config_reading::check_configuration_shape(config, current_content_limits().max_name_length);
    if (!config.is_object() || !config.contains("apply_order"))
        raise_assert<std::logic_error>(errors::unit, errors::no_apply_order_line, errors::no_apply_order,
                                       errors::no_apply_order_condition);
    record.apply_order = read_apply_order(config["apply_order"]);
    return config;
}

void scene_json_deserializer_2::apply_prefab_parameters(const prefab& record, nlohmann::json& value)
{
    m_parameter_chain.clear();
    resolve_parameters(record, value, 0);
}

void scene_json_deserializer_2::resolve_parameters(const prefab& record, nlohmann::json& value, std::size_t depth)
{
    if (!value.is_structured())
        return;
    if (depth >= max_parameter_depth)
        throw std::runtime_error(errors::too_deep);
    if (value.is_array()) {
        for (nlohmann::json& element : value)
            resolve_parameters(record, element, depth + 1);
        return;
    }
    // A value stored under a parameter's name is met later in this walk when
    // the name sorts after its "@" key (a map keeps its iterators valid
    // while members are added), and its own parameters are resolved then.
    // A setting's "@" key is followed into the copy it brought, so that a
    // copy naming the key again is caught before it is copied once more.
    auto& members = value.get_ref<nlohmann::json::object_t&>();
    std::vector<std::string> parameters;
    std::unordered_map<std::string, std::string> from_settings;
    for (auto member = members.begin(); member != members.end(); ++member) {
        const std::string& key = member->first;
        if (key.empty() || key.front() != '@') {
            auto setting = from_settings.find(key);
            if (setting == from_settings.end()) {
                resolve_parameters(record, member->second, depth + 1);
                continue;
            }
            m_parameter_chain.push_back(setting->second);
            resolve_parameters(record, member->second, depth + 1);
            m_parameter_chain.pop_back();
            continue;
        }
        const nlohmann::json* overridden = nullptr;
        if (record.settings.is_object()) {
            auto found = record.settings.find(key);
            if (found != record.settings.end())
                overridden = &*found;
        }
        if (overridden == nullptr) {
            // The default is the member's own value, erased below; one that
            // a setting brought under an "@" name is still that setting's.
            if (auto carried = from_settings.find(key); carried != from_settings.end())
                from_settings[key.substr(1)] = carried->second;
            members[key.substr(1)] = std::move(member->second);
            parameters.push_back(key);
            continue;
        }
        refuse_repeated(m_parameter_chain, key, errors::parameter_cycle + record.prefab_name + ": ");
        const std::size_t room = max_parameter_values - m_parameter_values;
        const std::size_t copied = count_values(*overridden, room);
        if (copied > room)
            throw std::runtime_error(
                format(errors::too_many_parameter_values, record.prefab_name.c_str(), max_parameter_values));
        m_parameter_values += copied;
        members[key.substr(1)] = *overridden;
        from_settings[key.substr(1)] = key;
        parameters.push_back(key);
    }
    for (const std::string& key : parameters)
        members.erase(key);
}

void scene_json_deserializer_2::load_prefab(prefab& record, nlohmann::json& document, bool root)
{
    const std::string& name = record.prefab_name;
    if (!root && m_loaded_prefabs.find(name) != m_loaded_prefabs.end())
        return;
    // Loading a dependency again with the same index and settings would
    // parse and merge the same configuration and queue the same render
    // list: a prefab naming another K times, N levels deep, would load K^N
    // times.
    std::string dependency_key;
    if (!root) {
        dependency_key = name + '\n' + record.index_placeholder + '\n' + std::to_string(record.list_index) + '\n' +
                         record.settings.dump();
        if (m_merged_dependencies.find(dependency_key) != m_merged_dependencies.end())
            return;
    }
    refuse_repeated(m_loading_chain, name, errors::cycle);
    m_loading_chain.push_back(name);

    const nlohmann::json config = parse_prefab_config(record);

    if (auto depends = config.find("depends"); depends != config.end()) {
        std::vector<std::string> names;
        for (const nlohmann::json& dependency : *depends)
            names.push_back(dependency.get<std::string>());
        for (const std::string& dependency : names)
            format_2_checks::check_name(dependency);
        for (const std::string& dependency : names) {
            prefab loaded = read_prefab_config(dependency);
            loaded.settings = record.settings;
            loaded.index_placeholder = record.index_placeholder;
            loaded.list_index = record.list_index;
            load_prefab(loaded, document, false);
        }
    }

    if (root)
        m_loaded_prefabs.insert(name);

    if (auto script = config.find("script"); script != config.end()) {
        const std::string module = script->get<std::string>();
        format_2_checks::check_scripted(name, module);
        const std::string index = record.index_placeholder.empty() ? std::string() : std::to_string(record.list_index);
        const std::string variable = k_variable_prefix + name + index;
        m_script_prefix +=
            variable + " = new (require('" + module + "')." + format_2_checks::class_name(name) + ")(" + index + ");\n";
        m_instance_variables.insert(variable);
    }

    const nlohmann::json targets = merge_section(document, config, "render_targets");
    const nlohmann::json hierarchy = merge_section(document, config, "hierarchy");
    document.merge_patch(config);
    document.merge_patch(targets);
    document.merge_patch(hierarchy);
    // Refused here rather than by the reader, before a list of instances
    // has built many times what it could ever take.
    if (const nlohmann::json* entities = config_reading::find_member(document, "entities"))
        config_reading::check_entity_count(*entities);

    if (auto list = config.find("render_list"); list != config.end())
        m_render_list_queue.push({*record.apply_order, m_render_list_sequence++, *list});

    if (auto camera = config.find("main_camera"); camera != config.end() && camera->is_object()) {
        keep_largest(*camera, "adjust_znear", m_adjust_znear);
        keep_largest(*camera, "adjust_zfar", m_adjust_zfar);
    }
    m_loading_chain.pop_back();
    if (!root)
        m_merged_dependencies.insert(std::move(dependency_key));
}

nlohmann::json scene_json_deserializer_2::merge_section(const nlohmann::json& document, const nlohmann::json& config,
                                                        const std::string& key)
{
    nlohmann::json current = nlohmann::json::object();
    if (document.is_object() && document.contains(key))
        current = document[key];
    nlohmann::json added;
    if (config.is_object() && config.contains(key))
        added = config[key];

    for (auto& item : current.items()) {
        if (!added.is_object())
            break;
        auto same = added.find(item.key());
        if (same == added.end())
            continue;
        append_each_unique(item.value(), *same);
        added.erase(same);
    }

    if (!current.empty() && !added.is_null())
        current.merge_patch(added);
    else if (current.empty() && added.is_null())
        current = nullptr;
    return {{key, std::move(current)}};
}

void scene_json_deserializer_2::append_unique(nlohmann::json& list, const nlohmann::json& value)
{
    append_each_unique(list, nlohmann::json::array({value}));
}

void scene_json_deserializer_2::append_each_unique(nlohmann::json& list, const nlohmann::json& values)
{
    // The list's elements by hash, beside the list, so that merging two long
    // lists costs linear time. A position indexes the array, which appending
    // may move; anything else cannot be appended to, and its elements are
    // held by address.
    std::vector<const nlohmann::json*> fixed;
    if (!list.is_array())
        for (const nlohmann::json& element : list)
            fixed.push_back(&element);
    auto element_at = [&](std::size_t position) -> const nlohmann::json& {
        return list.is_array() ? list[position] : *fixed[position];
    };
    std::unordered_multimap<std::size_t, std::size_t> positions;
    const std::size_t count = list.is_array() ? list.size() : fixed.size();
    for (std::size_t position = 0; position < count; ++position)
        positions.emplace(value_hash(element_at(position)), position);

    for (const nlohmann::json& value : values) {
        const std::size_t hash = value_hash(value);
        const auto [first, last] = positions.equal_range(hash);
        if (std::any_of(first, last, [&](const auto& entry) { return element_at(entry.second) == value; }))
            continue;
        list.push_back(value);
        positions.emplace(hash, list.size() - 1);
    }
}

std::string scene_json_deserializer_2::emit_prefab_settings(const nlohmann::json& config) const
{
    std::string lines;
    if (!config.is_object())
        return lines;
    auto write_line = [&](const std::string& variable, const nlohmann::json& settings) {
        if (m_instance_variables.find(variable) != m_instance_variables.end())
            lines += variable + ".setPrefabSettings(" + settings.dump() + ");\n";
    };
    for (const auto& item : config.items()) {
        const std::string& key = item.key();
        const nlohmann::json& value = item.value();
        if (format_2_checks::is_reserved_key(key))
            continue;
        if (format_2_checks::index_placeholder(key) != nullptr) {
            std::size_t position = 0;
            for (const nlohmann::json& element : value) {
                for (const auto& instance : element.items())
                    write_line(k_variable_prefix + instance.key() + std::to_string(position), instance.value());
                ++position;
            }
            continue;
        }
        if (value.is_null() || (value.is_structured() && value.empty()))
            continue;
        write_line(k_variable_prefix + key, value);
    }
    return lines;
}

} // namespace zvl
