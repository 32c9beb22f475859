/*
 * Extracts the built-in name that follows the marker in a path.
 */
#include "zvl/scene/internal/asset_manager/builtin_name.hpp"

namespace zvl {

std::optional<std::string> parse_builtin_name(std::string_view path)
{
    if (path.find(k_builtin_marker) == std::string_view::npos)
        return std::nullopt;
    std::string name(path.substr(k_builtin_marker.size()));
    const std::size_t dot = path.rfind('.');
    // Without a dot the whole path counts as the extension; being longer than name, it cuts
    // nothing.
    const std::string_view extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
    if (!extension.empty() && name.size() > extension.size())
        name.resize(name.size() - extension.size() - 1);
    return name;
}

} // namespace zvl
