#include "zvl/scene/internal/asset_manager/shader_files.hpp"

#include <zvl/utils/internal/resources/resource_manager.hpp>

#include <algorithm>
#include <vector>

namespace zvl {

namespace {

constexpr std::string_view k_resources_marker = "$resources$";
constexpr std::string_view k_file_scheme = "file://";

// The context's folders in a fixed order; the unnamed prefix stands for no
// folder.
std::vector<std::string> effect_folders(const resource_context& context)
{
    std::vector<std::string> folders;
    for (const std::string& prefix : context.prefixes) {
        std::string_view folder = prefix;
        if (folder.starts_with(k_file_scheme))
            folder.remove_prefix(k_file_scheme.size());
        if (!folder.empty())
            folders.emplace_back(folder);
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

} // namespace

shader_base resolve_shader_base(std::string_view material_name, std::string_view path)
{
    if (path.empty())
        return {std::string(material_name), false};
    const std::size_t marker = path.find(k_resources_marker);
    if (marker == std::string_view::npos)
        return {std::string(path), false};
    std::string_view rest = path.substr(marker + k_resources_marker.size());
    if (rest.starts_with('/'))
        rest.remove_prefix(1);
    return {std::string(rest), true};
}

std::string read_shader_file(const resource_context& context, const shader_base& base, std::string_view extension)
{
    auto& resources = scoped_singleton<resource_manager>::instance();
    const std::string name = base.path + std::string(extension);
    const std::vector<std::string> folders = base.resources_only ? std::vector<std::string>{} : effect_folders(context);
    if (folders.empty())
        return resources.read_effect_resource_text("", name);
    for (std::size_t i = 0; i + 1 < folders.size(); ++i)
        if (resources.has_effect_resource(folders[i], name))
            return resources.read_effect_resource_text(folders[i], name);
    // The last folder's lookup goes on to the resource folders; a refused or
    // missing name raises here.
    return resources.read_effect_resource_text(folders.back(), name);
}

} // namespace zvl
