/*
 * Forwards texture reads to the shared resource manager and returns its bytes; no path handling
 * happens here.
 */
#include "zvl/scene/internal/render/fxr_renderer/misc/texture_file.hpp"

#include <zvl/utils/resource_manager.hpp>

namespace zvl {

std::vector<std::uint8_t> read_effect_texture_file(std::string_view effect_folder, std::string_view name)
{
    return scoped_singleton<resource_manager>::instance().read_effect_resource(effect_folder, name);
}

} // namespace zvl
