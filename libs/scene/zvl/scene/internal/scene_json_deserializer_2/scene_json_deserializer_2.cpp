/*
 * Loads an effect configuration, converting format 2 into a format-1 document first and passing
 * format 1 through as it is. `deserialize` drops the previous load's state under the mutex, picks
 * the path by the version text and hands the result to the base reader. The conversion merges the
 * base prefab and then the configured ones into one document, while render lists, camera
 * adjustments and script lines gather in members. The gathered lists and camera values replace the
 * document's own only after the last prefab has loaded.
 */
#include "zvl/scene/internal/scene_json_deserializer_2/scene_json_deserializer_2.hpp"

#include "zvl/scene/internal/scene_errors.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/json_reading.hpp"
#include "zvl/scene/internal/scene_json_deserializer_2/format_2_checks.hpp"
#include "zvl/scene/internal/scene_json_deserializer_2/format_2_errors.hpp"

#include "zvl/scene/scene.hpp"

#include <zvl/utils/errors.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <stdexcept>

namespace zvl {

namespace {

constexpr const char* k_base_prefab = "base";
constexpr const char* k_entry_script = "config.js";

// The effect URL and a file name, joined with exactly one "/".
std::string join_url(std::string url, const std::string& name)
{
    // Strips the whole run of slashes: "fx//" and "fx" both give "fx/config.js".
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url + "/" + name;
}

} // namespace

scene_json_deserializer_2::scene_json_deserializer_2(std::pair<std::int32_t, std::int32_t> default_attachment_size)
    : scene_json_deserializer_1(default_attachment_size)
{
    m_loaded_prefabs.max_load_factor(1.0f);
}

scene_json_deserializer_2::~scene_json_deserializer_2() = default;

bool scene_json_deserializer_2::is_format_2(const nlohmann::json& config)
{
    const nlohmann::json* version = config_reading::find_member(config, "version");
    if (version == nullptr)
        return false;
    const std::string text = version->get<std::string>();
    // The dot is required: "2.0" and "2.13" match, while "2" and "20.1" are read as format 1.
    return text.size() >= 2 && text[0] == '2' && text[1] == '.';
}

void scene_json_deserializer_2::reset_conversion()
{
    // A second load of the same effect starts from nothing: the prologue
    // of the first would run twice, and its loaded prefabs would be skipped
    // as dependencies.
    m_script_prefix.clear();
    m_render_list_queue = {};
    m_render_list_sequence = 0;
    // `keep_largest` only raises these, so zero is the floor: a prefab's negative adjustment has
    // no effect.
    m_adjust_znear = 0.0f;
    m_adjust_zfar = 0.0f;
    m_loaded_prefabs.clear();
    m_merged_dependencies.clear();
    m_prefab_texts.clear();
    m_parsed_prefabs.clear();
    // A load that throws leaves its names here, since `load_prefab` pops them only at its end;
    // kept, they would make the next load report a false cycle.
    m_loading_chain.clear();
    m_parameter_chain.clear();
    m_parameter_values = 0;
    m_instance_variables.clear();
}

// Must follow `deserialize`, which drops the engine set before it. Takes no lock.
void scene_json_deserializer_2::set_script_engine(script_evaluator evaluate) { m_script_engine = std::move(evaluate); }

void scene_json_deserializer_2::deserialize(const std::string& effect_url, const nlohmann::json& config,
                                            std::shared_ptr<scene> scene, activation_queue& queue,
                                            std::optional<script_description>& script)
{
    std::lock_guard lock(m_mutex);
    m_config.clear();
    m_compared_config = nullptr;
    m_config_parameters.clear();
    // The engine of an earlier load may be replaced by this one's.
    m_script_engine = nullptr;
    reset_conversion();
    std::optional<script_description> described;
    if (is_format_2(config)) {
        // Comes before the configuration is copied or merged, since those steps recurse once per
        // level.
        format_2_checks::check_depth(config);
        // Set before the conversion, which reads the prefab files relative to this URL and takes
        // the entry point from the flag below.
        m_effect_url = effect_url;
        m_has_config_js = scoped_singleton<resource_manager>::instance().has_resource(
            join_url(effect_url, k_entry_script), resource_context{});
        keep_config(config);
        const nlohmann::json document = convert_to_v1(config);
        scene_json_deserializer_1::deserialize(effect_url, document, std::move(scene), queue, described);
    } else {
        scene_json_deserializer_1::deserialize(effect_url, config, std::move(scene), queue, described);
    }
    // Reached only when the base reader returns: a load that throws leaves both the stored script
    // and the caller's untouched.
    m_script = described;
    script = std::move(described);
}

void scene_json_deserializer_2::check_instances(const nlohmann::json& config)
{
    for (const auto& item : config.items()) {
        const nlohmann::json& value = item.value();
        if (value.is_string())
            continue;
        // An array under any other key is accepted too; its instances are loaded without an index.
        const bool indexed = format_2_checks::index_placeholder(item.key()) != nullptr;
        if (indexed && !value.is_array())
            throw std::runtime_error(format(format_2_errors::list_not_array, item.key().c_str()));
        if (!value.is_array()) {
            format_2_checks::check_name(item.key());
            continue;
        }
        for (const nlohmann::json& element : value)
            for (const auto& instance : element.items())
                format_2_checks::check_name(instance.key());
    }
}

nlohmann::json scene_json_deserializer_2::convert_to_v1(const nlohmann::json& config)
{
    reset_conversion();
    if (config_reading::find_member(config, "scene") == nullptr)
        raise_assert<std::logic_error>(config_reading::k_source, scene_errors::deserializer::k_malformed_line,
                                       scene_errors::deserializer::k_malformed,
                                       scene_errors::deserializer::k_malformed_condition);
    check_instances(config);

    nlohmann::json document;
    // Loaded first, so that later prefabs patch over its members. It also counts as loaded from
    // here on, so a prefab that depends on it does not merge it again.
    prefab base = read_prefab_config(k_base_prefab);
    load_prefab(base, document, true);

    // The JSON library iterates an object in sorted key order, not in the order of the text, so
    // where two prefabs set the same member the later key wins.
    for (const auto& item : config.items()) {
        const nlohmann::json& value = item.value();
        if (value.is_string())
            continue;
        if (!value.is_array()) {
            prefab record = read_prefab_config(item.key());
            record.settings = value;
            load_prefab(record, document, true);
            continue;
        }
        const char* placeholder = format_2_checks::index_placeholder(item.key());
        // Counts empty elements too, as `emit_prefab_settings` does, so both build the same
        // variable: prefab "a" in the second element is `zvl_a1` in each.
        std::int32_t position = 0;
        for (const nlohmann::json& element : value) {
            // Every prefab of the element is read before any is loaded.
            std::vector<prefab> records;
            for (const auto& instance : element.items()) {
                prefab record = read_prefab_config(instance.key());
                if (placeholder != nullptr) {
                    record.index_placeholder = placeholder;
                    record.list_index = position;
                }
                record.settings = instance.value();
                records.push_back(std::move(record));
            }
            // Loading in turn lets a later prefab of the element skip a dependency that an earlier
            // one already loaded.
            for (prefab& record : records)
                load_prefab(record, document, true);
            ++position;
        }
    }

    // Discards what the merges left here: a merge patch replaces arrays instead of joining them,
    // so the lists are rebuilt from the queue.
    nlohmann::json& render_lists = document["render_list"];
    render_lists = nlohmann::json::object();
    // The lowest apply order leaves first: entries queued with 10, -5, 10 come out as -5, the
    // first 10, the second 10.
    while (!m_render_list_queue.empty()) {
        // Refers into the queue, so the pop has to stay after the last use of the entry.
        const render_list_entry& entry = m_render_list_queue.top();
        for (const auto& list : entry.render_list.items()) {
            auto present = render_lists.find(list.key());
            if (present == render_lists.end()) {
                render_lists[list.key()] = list.value();
                continue;
            }
            // ["a", "b"] followed by ["b", "c"] gives ["a", "b", "c"]: an element keeps its
            // earliest place.
            append_each_unique(*present, list.value());
        }
        m_render_list_queue.pop();
    }

    // What was read and parsed serves this conversion only.
    m_merged_dependencies.clear();
    m_prefab_texts.clear();
    m_parsed_prefabs.clear();

    // Appended after the lines that create the instances, because each settings line calls a
    // method on one of their variables.
    m_script_prefix += emit_prefab_settings(config);
    document["scene"] = config.at("scene");
    nlohmann::json script = {{"type", "latest"}};
    if (m_has_config_js)
        script["entry_point"] = k_entry_script;
    document["script"] = std::move(script);
    // Replaces the merged section whole, so other camera members from prefabs do not reach the
    // base reader.
    document["main_camera"] = {{"adjust_znear", static_cast<double>(m_adjust_znear)},
                               {"adjust_zfar", static_cast<double>(m_adjust_zfar)}};
    return document;
}

// One reader serves both formats, as the choice is made on each load and not here.
std::unique_ptr<scene_json_deserializer>
make_effect_deserializer(std::pair<std::int32_t, std::int32_t> default_attachment_size)
{
    return std::make_unique<scene_json_deserializer_2>(default_attachment_size);
}

} // namespace zvl
