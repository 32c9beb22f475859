#pragma once

// These texts and their line numbers are the system's published messages, not source positions.

#include <string_view>

namespace zvl::renderer_common_errors {

inline constexpr const char* shader_preprocessor_unit =
    "libs/renderer_common/zvl/renderer_common/internal/shader_preprocessor";

inline constexpr int bad_include_name_line = 102;
inline constexpr const char* bad_include_name = "Invalid file name was passed ";
// An include chain that loops or nests too deep; the text goes on with the
// chain.
inline constexpr int include_chain_line = 140;
inline constexpr const char* include_cycle = "Shader include cycle: ";
inline constexpr const char* include_too_deep = "Shader includes nest too deep: ";
// A text that its includes make larger than any real shader; the text goes
// on with the shader's file path.
inline constexpr int shader_too_large_line = 160;
inline constexpr const char* shader_too_large = "Shader text with its includes exceeds 8 MiB: ";
// The shaders of one load that together pass the load's bound; the text
// goes on with the file path of the shader that reached it.
inline constexpr int shaders_too_large_line = 161;
inline constexpr const char* shaders_too_large = "Shader texts of the effect with their includes exceed 64 MiB: ";
// A text whose macros expand past the bound of one shader; the text goes
// on with the shader's file path.
inline constexpr int shader_expansion_too_large_line = 162;
inline constexpr const char* shader_expansion_too_large = "Shader text with its macros expanded exceeds 8 MiB: ";
// Macro invocations nested in each other's arguments deeper than the
// expansion's count follows; the text goes on with the shader's file path.
inline constexpr int shader_macros_too_deep_line = 163;
inline constexpr const char* shader_macros_too_deep = "Shader macro arguments nest too deep: ";
// A directive or macro invocation the GL compiler refuses too (#error, a
// malformed directive, an unterminated group); the text goes on with
// "<file path>:<line>: <what>".
inline constexpr int shader_directive_refused_line = 164;
inline constexpr const char* shader_directive_refused = "Shader preprocessing failed: ";
// The expansions of one load's texts that together pass the load's bound;
// the text goes on with the file path of the shader that reached it.
inline constexpr int shaders_expansion_too_large_line = 165;
inline constexpr const char* shaders_expansion_too_large =
    "Shader texts of the effect with their macros expanded exceed 8 MiB: ";

} // namespace zvl::renderer_common_errors

// Failure texts of the glTF import (the reports name the import's source
// folder and a fixed line).
namespace zvl::gltf::errors {

inline constexpr std::string_view source = "libs/renderer_common/zvl/renderer_common/internal/gltf";

struct failure {
    int line;
    std::string_view text;
};

inline constexpr failure tangents_failed{190, "tangents generation failed."};
inline constexpr failure unsupported_pixel_type{376, "Unsupported GLTF texture image pixel type"};
inline constexpr failure invalid_animation_path{860, "invalid animation path."};
inline constexpr failure missing_positions{891, "cannot find mesh positions."};
// Refusals of malformed models that would otherwise be read past their data
// or grow without bound.
inline constexpr failure node_several_parents{1441, "node has several parents."};
inline constexpr failure node_cycle{1442, "node hierarchy has a cycle."};
inline constexpr failure hierarchy_too_deep{1443, "node hierarchy is too deep."};
inline constexpr failure hierarchy_too_large{1444, "node hierarchy is too large."};
inline constexpr failure attribute_count_mismatch{892, "mesh attribute count differs from the position count."};
inline constexpr failure index_out_of_range{893, "mesh index out of range."};
inline constexpr failure mesh_too_large{894, "mesh data exceeds the import limit."};
inline constexpr failure animation_values_short{861, "animation has fewer values than key times."};
inline constexpr failure animation_too_long{862, "animation exceeds the sample limit."};
inline constexpr failure animation_too_many_keys{863, "animations exceed the key limit."};
inline constexpr failure baking_too_large{864, "animations exceed the baking limit."};
inline constexpr failure too_many_skin_joints{1110, "skins exceed the joint limit."};
inline constexpr failure textures_too_large{377, "material textures exceed the pixel limit."};

// Skins, formatted with the skin's index.
inline constexpr int empty_joint_line = 1108;
inline constexpr const char* empty_joint = "gltf loading error: skin %zu has a joint outside the scene.";
inline constexpr int short_matrices_line = 1109;
inline constexpr const char* short_matrices =
    "gltf loading error: skin %zu has fewer inverse-bind matrices than joints.";

// A morph target without one of the attributes every target gives
// (POSITION and NORMAL), formatted with the positions of the mesh, of the
// primitive in the mesh and of the target in the primitive, and the
// attribute's name.
inline constexpr int target_attribute_missing_line = 895;
inline constexpr const char* target_attribute_missing =
    "gltf loading error: mesh %zu primitive %zu morph target %zu has no %s attribute.";

// A model with more joints than the packed vertices can number, reported
// from the scene's glTF loader and formatted with the file's path.
inline constexpr std::string_view load_unit = "libs/scene/zvl/scene/internal/assets/load_gltf";
inline constexpr int too_many_joints_line = 92;
inline constexpr const char* too_many_joints = "gltf loading error: more than 256 joints on file %s";

// Reports the failure (standard error, "At <source>:<line>. <text>") and
// throws std::runtime_error with that report.
[[noreturn]] void raise(const failure& f);

} // namespace zvl::gltf::errors
