#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zvl {

// Marks names of generated meshes and built-in materials.
inline constexpr std::string_view k_builtin_marker = "$builtin$";

// The built-in name a path or material name carries: the text after the
// marker (which is expected at the start), without a trailing extension.
// Nothing when the marker is absent.
std::optional<std::string> parse_builtin_name(std::string_view path);

} // namespace zvl
