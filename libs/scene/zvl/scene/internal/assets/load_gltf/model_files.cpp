/*
 * Resolves the file references inside a model to paths within the effect and reads them. A
 * reference is joined to the model's folder, normalised segment by segment, and then looked up
 * through the effect's file search. References that cannot be resolved or found give no value
 * instead of an exception.
 */
#include "zvl/scene/internal/assets/load_gltf/model_files.hpp"

#include "zvl/scene/internal/io/effect_file.hpp"

#include <zvl/utils/resource_manager.hpp>

#include <vector>

namespace zvl::gltf_files {

namespace {

// A drive prefix such as "C:" also counts as a scheme, as does "data:". A colon after a slash does
// not, since '/' is not a scheme character.
bool has_scheme(std::string_view uri)
{
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    const std::size_t colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = uri[i];
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alpha && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
            return false;
    }
    return true;
}

// Appends the segments of `path` to `segments`; false when ".." climbs above
// the start.
bool append_segments(std::vector<std::string_view>& segments, std::string_view path)
{
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view segment = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (segment.empty() || segment == ".")
            continue;
        if (segment == "..") {
            if (segments.empty())
                return false;
            segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    return true;
}

} // namespace

std::optional<std::string> resolve_model_uri(std::string_view model_folder, std::string_view uri)
{
    if (uri.empty() || uri.front() == '/' || uri.front() == '\\' || has_scheme(uri) ||
        uri.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::vector<std::string_view> segments;
    // From folder "models/hero", "../tex/./a.png" becomes "models/tex/a.png". "../../../a.png" is
    // refused at the third "..", when no segment is left to remove. A result with no segments
    // names no file and is refused too.
    if (!append_segments(segments, model_folder) || !append_segments(segments, uri) || segments.empty())
        return std::nullopt;
    std::string path;
    for (const std::string_view segment : segments) {
        if (!path.empty())
            path += '/';
        path += segment;
    }
    return path;
}

gltf::uri_reader model_uri_reader(const resource_context& context, std::string model_folder)
{
    // The reader owns the folder but only refers to the context, which must outlive it.
    return [&context,
            folder = std::move(model_folder)](const std::string& uri) -> std::optional<std::vector<std::uint8_t>> {
        const std::optional<std::string> path = resolve_model_uri(folder, uri);
        if (!path)
            return std::nullopt;
        auto& resources = scoped_singleton<resource_manager>::instance();
        Url found;
        try {
            found = io::find_effect_file(context, *path);
        } catch (const std::exception&) {
            // Refused or missing: the parser decides what a missing file means.
            return std::nullopt;
        }
        // Outside the try block, so a read that throws for a file already found reaches the
        // parser's caller or the parser itself.
        return resources.read_resource(found.to_string());
    };
}

} // namespace zvl::gltf_files
