#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zvl {

namespace interfaces {
class entity;
class material;
} // namespace interfaces

class scene;

// What a legacy effect's script object works on, as the configuration
// declared it.
struct legacy_script_data {
    // The entities flagged "add_to_legacy_entities_list", in load order:
    // the slots messages address by index.
    std::vector<std::shared_ptr<interfaces::entity>> entities;
    // One material and one entity per face, in the same order.
    std::vector<std::shared_ptr<interfaces::material>> face_materials;
    std::vector<std::shared_ptr<interfaces::entity>> face_entities;
    // Material name -> legacy texture index -> sampler name.
    std::unordered_map<std::string, std::unordered_map<int, std::string>> material_sets;
    std::string effect_url;
};

// The effect's script as its configuration describes it. The reader only
// describes it: whoever owns the script engine builds the runtime from it.
struct script_description {
    // The "type" as written ("scene", "latest", "rigo" or "legacy").
    std::string type;
    // The entry script's name, resolved inside the effect's folders; empty:
    // the preamble alone runs.
    std::string entry_point;
    // Text evaluated directly ahead of the entry script.
    std::string preamble;
    // Set for the legacy engine ("rigo" or "legacy") only.
    std::shared_ptr<const legacy_script_data> legacy;
};

// The configuration reader family: turns an effect's parsed "config.json"
// into the content of its scene. One reader per effect context, kept for
// the context's whole life; every load of the effect runs `deserialize` on
// the same reader, which keeps what earlier runs registered.
class scene_json_deserializer {
public:
    // Work that must wait for the effect's activation on the render thread.
    // Smaller phases run first (a priority queue with std::less keeps the
    // smallest phase on top); tasks of one phase have no further order.
    struct activation_task {
        std::int32_t phase = 0;
        std::function<void()> action;

        friend bool operator<(const activation_task& a, const activation_task& b) { return a.phase > b.phase; }
    };
    using activation_queue = std::priority_queue<activation_task>;

    // Evaluates script text in the effect's running script engine. The
    // engine lives above this library: its owner hands the reader this door
    // to it once the engine exists. Script errors are the engine's to report.
    using script_evaluator = std::function<void(const std::string& text)>;

    virtual ~scene_json_deserializer() = default;

    // Whether a new configuration text can be applied to the running effect
    // without reloading it.
    virtual bool compare_config(const std::string& config);
    // Hands new prefab settings (a settings document's text) to the running
    // effect.
    virtual void set_prefab_settings(const std::string& settings);
    // The engine the last successful `deserialize` described the script of;
    // empty when that load made none. The owner calls it after each load
    // whose script it started; `deserialize` forgets the engine it had.
    virtual void set_script_engine(script_evaluator evaluate);
    // Reads `config` into `scene`; activation work goes to `queue`, the
    // description of the script the configuration asks for into `script`
    // (left as it was without a "script" section). Leaves by exception at
    // the first failure; what was created before it stays.
    virtual void deserialize(const std::string& effect_url, const nlohmann::json& config, std::shared_ptr<scene> scene,
                             activation_queue& queue, std::optional<script_description>& script) = 0;
    // The number of face-tracker components the configuration declared.
    virtual int get_face_trackers_count() const = 0;
};

// Runs the tasks of one phase: while the task on top has exactly that
// phase, calls its action and removes it. The first task of another phase
// ends the run and stays queued; an action that throws leaves the queue
// without that task and the exception propagates.
void run_activation_phase(scene_json_deserializer::activation_queue& queue, std::int32_t phase);

// The reader every effect context uses: it reads format 1 and converts a
// format-2 configuration (a "version" beginning with "2.") into format 1
// first. Attachments without a size of their own get
// `default_attachment_size` (width, height).
std::unique_ptr<scene_json_deserializer>
make_effect_deserializer(std::pair<std::int32_t, std::int32_t> default_attachment_size);

} // namespace zvl
