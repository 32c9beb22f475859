#include "zvl/scene/internal/io/effect_file.hpp"

#include "zvl/scene/internal/asset_manager/shader_files.hpp"

#include <zvl/utils/resource_manager.hpp>

namespace zvl::io {

Url find_effect_file(const resource_context& context, std::string_view name, bool quiet)
{
    // A cancelled load reads nothing more: also not through a quiet lookup.
    context.throw_if_cancelled();
    auto& resources = scoped_singleton<resource_manager>::instance();
    const std::vector<std::string> folders = effect_folders(context);
    if (folders.empty())
        return resources.find_effect_resource("", name, !quiet, !quiet);
    for (std::size_t i = 0; i + 1 < folders.size(); ++i)
        if (resources.has_effect_resource(folders[i], name))
            return resources.find_effect_resource(folders[i], name);
    // The last folder's lookup goes on to the resource folders; a refused or
    // missing name raises here.
    return resources.find_effect_resource(folders.back(), name, !quiet, !quiet);
}

} // namespace zvl::io
