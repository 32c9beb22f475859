#pragma once

// The texts the format-2 front end fails with. The line numbers are part of
// the system's published messages, not source positions.

namespace zvl::format_2_errors {

inline constexpr const char* unit = "libs/scene/zvl/scene/internal/scene_json_deserializer_2";

inline constexpr int no_apply_order_line = 213;
inline constexpr const char* no_apply_order = "`apply_order` key is mondatory in prefabs";
inline constexpr const char* no_apply_order_condition = "config.contains(\"apply_order\")";

// "<name>/config.json: <parser's message>"
inline constexpr const char* bad_prefab_json = "/config.json: ";
inline constexpr const char* list_not_array = "prefab list `%s` must be an array";
inline constexpr const char* invalid_name = "invalid prefab name: ";
inline constexpr const char* invalid_script = "invalid script in prefab ";
inline constexpr const char* cycle = "prefab dependency cycle: ";
// "prefab parameter cycle in <prefab>: @a -> @b -> @a"
inline constexpr const char* parameter_cycle = "prefab parameter cycle in ";
inline constexpr const char* too_many_parameter_values = "settings of prefab %s expand to more than %zu values";
inline constexpr const char* too_deep = "configuration nested too deeply";
inline constexpr const char* no_engine = "script_engine is null";

} // namespace zvl::format_2_errors
