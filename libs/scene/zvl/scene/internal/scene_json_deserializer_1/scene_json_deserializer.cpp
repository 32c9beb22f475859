#include "zvl/scene/scene_json_deserializer.hpp"

namespace zvl {

bool scene_json_deserializer::compare_config(const std::string&) { return false; }

void scene_json_deserializer::set_prefab_settings(const std::string&) {}

void scene_json_deserializer::set_script_engine(script_evaluator) {}

void run_activation_phase(scene_json_deserializer::activation_queue& queue, std::int32_t phase)
{
    while (!queue.empty() && queue.top().phase == phase) {
        // The task leaves the queue before it runs, so a throwing action is
        // not run again by a later drain.
        auto action = queue.top().action;
        queue.pop();
        if (action)
            action();
    }
}

} // namespace zvl
