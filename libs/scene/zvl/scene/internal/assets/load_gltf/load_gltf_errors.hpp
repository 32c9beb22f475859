/*
 * Keeps each failure text beside the line number reported with it, under one common source name.
 * The numbers are plain constants, so they do not follow edits to the code that raises the errors.
 * Texts with placeholders are printf-style: their arguments must match in order and type.
 */
#pragma once

#include <string_view>

// Failure texts of the glTF load and the fixed lines they are reported at.
namespace zvl::gltf_errors {

inline constexpr std::string_view source = "libs/scene/zvl/scene/internal/assets/load_gltf";

inline constexpr int parse_failed_line = 75;
inline constexpr std::string_view parse_failed = "gltf loading error:%s on file %s";
inline constexpr int no_scene_line = 77;
inline constexpr std::string_view no_scene = "model doesn't have any scene";
inline constexpr std::string_view no_scene_condition = "!model.scenes.empty()";

inline constexpr int bad_components_line = 204;
inline constexpr std::string_view bad_components =
    "gltf loading error: image.components must be 1, 2 or 4, texture %s on file %s";
inline constexpr int unknown_material_type_line = 342;
inline constexpr std::string_view unknown_material_type = "Unknown GLTF material type";

inline constexpr int no_state_line = 243;
inline constexpr std::string_view no_state = "state_iter != json_material.end()";
inline constexpr int no_samplers_line = 281;
inline constexpr std::string_view no_samplers = "samplers_it != json_material.end()";
inline constexpr int unknown_parameter_type_line = 306;
inline constexpr std::string_view unknown_parameter_type =
    "'%s': unknow parameter type: '%s'. Valid types are: 'vec4', 'mat4x4'.";
inline constexpr int incomplete_parameter_line = 296;
inline constexpr std::string_view incomplete_parameter = "'%s': parameter description needs \"type\" and \"value\".";
inline constexpr int short_parameter_line = 300;
// Takes the parameter name, its type, the count needed and the count found. Both counts must be
// passed as std::size_t to match %zu; a vec4 with three values reports 4 and 3.
inline constexpr std::string_view short_parameter = "'%s': parameter of type '%s' needs %zu numbers, has %zu.";

} // namespace zvl::gltf_errors
