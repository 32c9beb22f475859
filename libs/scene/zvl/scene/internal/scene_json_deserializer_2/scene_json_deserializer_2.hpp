#pragma once

#include "zvl/scene/internal/scene_json_deserializer_1/scene_json_deserializer_1.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zvl {

// The reader every effect context creates: a format-1 reader with a front
// door for format-2 configurations (a "version" beginning with "2."),
// which are converted into format 1 before they are read. A format-2
// configuration names prefabs, folders `zvl_prefabs/<name>/` found through
// the effect's confined lookup; each brings format-1 sections, which are
// merged into one document, and a script module, which the generated
// script prologue instantiates. The front end keeps what a later
// configuration update needs: the format-2 configuration it read and a door
// to the effect's script engine.
//
// Threads: `deserialize` and `compare_config` run under the mutex (the
// loading thread, the host's thread); `set_prefab_settings` runs on the
// render thread after the load has finished and takes no lock.
class scene_json_deserializer_2 : public scene_json_deserializer_1 {
public:
    explicit scene_json_deserializer_2(std::pair<std::int32_t, std::int32_t> default_attachment_size);
    ~scene_json_deserializer_2() override;

    // True when the text differs from the loaded format-2 configuration only
    // in plain prefab settings; always false after a format-1 load (the text
    // is then not parsed). A text that is not JSON throws the parse error.
    bool compare_config(const std::string& config) override;
    // Runs the settings lines of the text in the script engine; without an
    // engine logs "script_engine is null". A text that is not JSON throws.
    void set_prefab_settings(const std::string& settings) override;
    void set_script_engine(script_evaluator evaluate) override;

    // Holds the reader's mutex for the whole load. Every run starts from a
    // fresh conversion and forgets the script engine.
    void deserialize(const std::string& effect_url, const nlohmann::json& config, std::shared_ptr<scene> scene,
                     activation_queue& queue, std::optional<script_description>& script) override;

    // Whether the configuration is in format 2. A "version" that is not a
    // string fails with the JSON library's type error.
    static bool is_format_2(const nlohmann::json& config);

    // The script of the last successful load; empty when it had none.
    const std::optional<script_description>& script() const noexcept { return m_script; }

protected:
    // One prefab instance being loaded.
    struct prefab {
        std::string config_text;
        std::string prefab_name;
        // Overrides of the prefab's "@" parameters, by full key.
        nlohmann::json settings;
        // The list's placeholder ("@face_idx"), empty outside indexed lists.
        std::string index_placeholder;
        std::int32_t list_index = -1;
        std::optional<std::int32_t> apply_order;
    };

    // Converts a format-2 configuration into a format-1 document read from
    // the prefabs of the folder `m_effect_url`, writing the script prologue
    // into `m_script_prefix`. Starts from a fresh conversion state.
    nlohmann::json convert_to_v1(const nlohmann::json& config);

    // Reads each prefab's file once per conversion.
    prefab read_prefab_config(const std::string& name);
    // The prefab's configuration with its index and parameters resolved;
    // stores the apply order in the record. A text without the record's
    // placeholder is parsed once per conversion.
    nlohmann::json parse_prefab_config(prefab& record);
    // Refuses, with std::runtime_error, a setting that names itself through
    // the values it brings ("prefab parameter cycle in <prefab>: @a -> @b ->
    // @a"), settings whose copies pass max_parameter_values in one
    // conversion ("settings of prefab <prefab> expand to more than <n>
    // values") and values nested max_parameter_depth deep ("configuration
    // nested too deeply", which the shape check would refuse later).
    void apply_prefab_parameters(const prefab& record, nlohmann::json& value);
    void load_prefab(prefab& record, nlohmann::json& document, bool root);
    // Values (objects, arrays and leaves) one conversion may copy out of
    // instance settings into prefab configurations. A setting copied for
    // each "@" key that names it can double the configuration at every
    // level of nesting. Settings are colours, sizes, names: a few values
    // each; this allows ten of the longest array a configuration may hold.
    static constexpr std::size_t max_parameter_values = 1000000;
    // Levels the parameter walk descends, the configuration bound.
    static constexpr std::size_t max_parameter_depth = 1000;

    static nlohmann::json merge_section(const nlohmann::json& document, const nlohmann::json& config,
                                        const std::string& key);
    static void append_unique(nlohmann::json& list, const nlohmann::json& value);
    // Appends each of `values` (array elements, object values, nothing for
    // null, else the value itself) that the list does not hold yet, in
    // order; a list that is neither an array nor null fails at the first.
    static void append_each_unique(nlohmann::json& list, const nlohmann::json& values);
    // The settings lines of a format-2 configuration, for the instances the
    // last conversion created.
    std::string emit_prefab_settings(const nlohmann::json& config) const;

    using parameter_map = std::multimap<std::string, nlohmann::json>;
    static void collect_parameters(parameter_map& map, const nlohmann::json& value, const std::string& parent_key);
    static void clear_settings(nlohmann::json& config);
    static void make_comparable(nlohmann::json& config);

private:
    struct render_list_entry {
        std::int32_t apply_order = 0;
        // Load order, so that equal apply orders leave in it.
        std::uint64_t sequence = 0;
        nlohmann::json render_list;
    };
    struct later_entry_first {
        bool operator()(const render_list_entry& a, const render_list_entry& b) const
        {
            return a.apply_order != b.apply_order ? a.apply_order > b.apply_order : a.sequence > b.sequence;
        }
    };

    void reset_conversion();
    void resolve_parameters(const prefab& record, nlohmann::json& value, std::size_t depth);
    // Stores the format-2 configuration with what comparisons need of it.
    void keep_config(const nlohmann::json& config);
    // Refuses the configuration's prefab names and list shapes before any
    // prefab is read.
    static void check_instances(const nlohmann::json& config);

    std::priority_queue<render_list_entry, std::vector<render_list_entry>, later_entry_first> m_render_list_queue;
    std::uint64_t m_render_list_sequence = 0;
    float m_adjust_znear = 0.0f;
    float m_adjust_zfar = 0.0f;
    std::unordered_set<std::string> m_loaded_prefabs;
    // Dependencies merged in this conversion, by name, index and settings:
    // merging one again with the same ones adds nothing.
    std::unordered_set<std::string> m_merged_dependencies;
    // Each prefab's text as read, by name.
    std::unordered_map<std::string, std::string> m_prefab_texts;
    // The parsed text of prefabs whose text holds no index placeholder.
    struct parsed_prefab {
        std::string text;
        nlohmann::json config;
    };
    std::unordered_map<std::string, parsed_prefab> m_parsed_prefabs;
    // The "@" keys whose settings are being resolved, outermost first: a
    // key met again inside its own value would be copied without end.
    std::vector<std::string> m_parameter_chain;
    // Values copied out of settings in this conversion.
    std::size_t m_parameter_values = 0;
    // The prefabs whose load is under way, outermost first: a name met
    // again is a dependency cycle.
    std::vector<std::string> m_loading_chain;
    // The script variables the instance lines created; settings lines are
    // written for these only, since a line for any other variable would
    // stop the prologue and the entry script with a ReferenceError.
    std::unordered_set<std::string> m_instance_variables;
    // The format-2 configuration last read; null for format-1 effects.
    nlohmann::json m_config;
    // Its settings cleared and its parameters, made once for every
    // comparison (reset with `m_config`).
    nlohmann::json m_compared_config;
    parameter_map m_config_parameters;
    script_evaluator m_script_engine;
    std::optional<script_description> m_script;
    bool m_has_config_js = false;
    std::mutex m_mutex;
};

} // namespace zvl
