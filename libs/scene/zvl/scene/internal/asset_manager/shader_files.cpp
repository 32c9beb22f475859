/*
 * Turns the shader path a material names into a file location and hands out the file's text.
 * resolve_shader_base settles where to look; read_shader_file then adds the extension, finds the
 * file and asks the weak cache before reading. effect_folders lists the search prefixes as plain
 * folders.
 */
#include "zvl/scene/internal/asset_manager/shader_files.hpp"

#include "zvl/scene/internal/io/effect_file.hpp"

#include <zvl/utils/resource_manager.hpp>

#include <algorithm>
#include <vector>

namespace zvl {

namespace {

constexpr std::string_view k_resources_marker = "$resources$";
constexpr std::string_view k_file_scheme = "file://";

} // namespace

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

shader_base resolve_shader_base(std::string_view material_name, std::string_view path)
{
    if (path.empty())
        return {std::string(material_name), false};
    const std::size_t marker = path.find(k_resources_marker);
    if (marker == std::string_view::npos)
        return {std::string(path), false};
    // "$resources$/fx/glow" gives "fx/glow".
    std::string_view rest = path.substr(marker + k_resources_marker.size());
    if (rest.starts_with('/'))
        rest.remove_prefix(1);
    return {std::string(rest), true};
}

::zvl::fxr::shader_text read_shader_file(shader_text_cache& texts, const resource_context& context,
                                         const shader_base& base, std::string_view extension)
{
    auto& resources = scoped_singleton<resource_manager>::instance();
    const std::string name = base.path + std::string(extension);
    const Url found =
        base.resources_only ? resources.find_effect_resource("", name) : io::find_effect_file(context, name);
    // The entry exists before the read. If the read throws, it stays empty, lock() gives null and
    // the next call reads again.
    std::weak_ptr<const std::string>& known = texts[found.to_string()];
    if (std::shared_ptr<const std::string> text = known.lock())
        return ::zvl::fxr::shader_text(std::move(text));
    const std::vector<std::uint8_t> bytes = resources.read_resource(found.to_string());
    auto text = std::make_shared<const std::string>(bytes.begin(), bytes.end());
    known = text;
    return ::zvl::fxr::shader_text(std::move(text));
}

} // namespace zvl
