#pragma once

#include <string_view>

// Failure texts of the glTF import and the places they are reported from
// (the reports name the import's source folder and a fixed line).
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

// Reports the failure (standard error, "At <source>:<line>. <text>") and
// throws std::runtime_error with that report.
[[noreturn]] void raise(const failure& f);

} // namespace zvl::gltf::errors
