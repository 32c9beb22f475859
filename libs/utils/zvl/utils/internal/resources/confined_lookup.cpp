// The confined lookup of names that come from effect content. Effects are
// downloaded, so their configuration values, scripts and model URIs may name
// anything; these names only ever resolve inside the effect folder and the
// resource folders.
#include "zvl/utils/resource_manager.hpp"

#include "zvl/utils/internal/resources/resource_io.hpp"
#include "zvl/utils/internal/resources/resources_cache.hpp"

#include "zvl/utils/errors.hpp"
#include "zvl/utils/internal/utils_errors.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace zvl {
namespace {

// Markers of the effect format naming the library's own resources.
constexpr std::array<std::string_view, 2> resource_markers = {"$resources$", "$builtin$"};

struct effect_name {
    std::string relative; // normalised, never starting with "/" or ".."
    bool resources_only = false;
};

// The name as the error shows it: a NUL would end the text early for
// every reader of what().
std::string printable(std::string_view name)
{
    std::string text;
    for (char c : name)
        text += c == '\0' ? std::string_view("\\0") : std::string_view(&c, 1);
    return text;
}

[[noreturn]] void refuse(int line, const char* reason, std::string_view name)
{
    raise<std::invalid_argument>(utils_errors::confined_lookup_unit, line,
                                 std::string(reason) + ": \"" + printable(name) + "\"");
}

// The file system ends a path at its first NUL, so a name holding one would
// be checked as one name and opened as another ("..\0" opens "..").
void refuse_nul(std::string_view text, int line, const char* reason)
{
    if (text.find('\0') != std::string_view::npos)
        refuse(line, reason, text);
}

effect_name check_effect_name(std::string_view name)
{
    refuse_nul(name, utils_errors::nul_name_line, utils_errors::nul_name);
    effect_name result;
    std::string_view rest = name;
    for (std::string_view marker : resource_markers) {
        size_t at = name.find(marker);
        if (at != std::string_view::npos) {
            rest = name.substr(at + marker.size());
            if (!rest.empty() && rest.front() == '/')
                rest.remove_prefix(1);
            result.resources_only = true;
            break;
        }
    }
    if (rest.empty())
        refuse(utils_errors::empty_name_line, utils_errors::empty_name, name);
    if (rest.front() == '/')
        refuse(utils_errors::absolute_name_line, utils_errors::absolute_name, name);
    Url parsed;
    try {
        parsed = Url(rest);
    } catch (const Url::UrlParseException&) {
        refuse(utils_errors::unparsed_scheme_line, utils_errors::scheme_name, name);
    }
    if (!parsed.scheme.empty())
        refuse(utils_errors::scheme_line, utils_errors::scheme_name, name);
    if (!parsed.drive.empty())
        refuse(utils_errors::absolute_drive_line, utils_errors::absolute_name, name);

    std::vector<std::string_view> segments;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t slash = rest.find('/', start);
        std::string_view segment =
            rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        start = slash == std::string_view::npos ? rest.size() + 1 : slash + 1;
        if (segment.empty() || segment == ".")
            continue;
        if (segment == "..") {
            if (segments.empty())
                refuse(utils_errors::leaves_folder_line, utils_errors::leaves_folder, name);
            segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    for (std::string_view segment : segments)
        result.relative = join_path(result.relative, segment);
    return result;
}

// Whether the entry at `path` (followed through symbolic links) lies inside
// `folder`.
bool stays_inside(const std::string& folder, const std::string& path)
{
    std::error_code error;
    std::string base = std::filesystem::weakly_canonical(folder, error).string();
    if (error)
        return false;
    std::string target = std::filesystem::weakly_canonical(path, error).string();
    if (error)
        return false;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base == "/")
        return true;
    return target == base || target.compare(0, base.size() + 1, base + "/") == 0;
}

// The effect folder as an absolute path; a "file:" URL gives its path.
std::string effect_root(std::string_view folder)
{
    Url url(folder);
    std::string path = url.scheme == "file" ? url.path : std::string(folder);
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

// A larger file cannot be an effect's texture or background; the limit
// keeps a sparse file from claiming memory before a read starts.
constexpr off_t k_max_descriptor_file = off_t{256} * 1024 * 1024;

// Where the descriptor's file lives now, as the kernel names it (already
// canonical); empty when it cannot be told.
std::string descriptor_path(int fd)
{
    std::error_code error;
    std::filesystem::path target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    return error ? std::string() : target.string();
}

} // namespace

void resource_manager::check_effect_descriptor(int fd, const resource_context& effect_folders)
{
    const std::string subject = "file descriptor " + std::to_string(fd);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0)
        throw std::invalid_argument(subject + " is not open");
    if (!S_ISREG(info.st_mode))
        throw std::invalid_argument(subject + " is not a regular file");
    if (info.st_size > k_max_descriptor_file)
        throw std::invalid_argument(subject + " is larger than 256 MiB");

    const std::string path = descriptor_path(fd);
    bool inside = false;
    if (!path.empty() && path.front() == '/') {
        for (const std::string& prefix : effect_folders.prefixes)
            if (!inside && !prefix.empty())
                inside = stays_inside(effect_root(prefix), path);
        if (!inside && exists()) {
            for (const auto& location : instance().locations_snapshot()) {
                // The root "file:///" would admit the whole file system.
                if (!inside && location.url.scheme == "file" && !location.url.path.empty() && location.url.path != "/")
                    inside = stays_inside(location.url.path, path);
            }
        }
    }
    if (!inside)
        throw std::invalid_argument(subject + " is outside the effect's folders");
}

url_scheme_handler* resource_manager::find_effect(std::string_view effect_folder, std::string_view name, Url& resolved,
                                                  bool throw_if_missing, bool log_errors)
{
    effect_name checked = check_effect_name(name);
    refuse_nul(effect_folder, utils_errors::nul_folder_line, utils_errors::nul_folder);

    std::vector<std::string> roots;
    if (!checked.resources_only && !effect_folder.empty())
        roots.push_back(effect_root(effect_folder));
    for (const auto& location : locations_snapshot()) {
        // The root "file:///" would open the whole file system.
        if (location.url.scheme == "file" && !location.url.path.empty() && location.url.path != "/")
            roots.push_back(location.url.path);
    }

    for (const auto& folder : roots) {
        Url candidate;
        candidate.scheme = "file";
        candidate.path = join_path(folder, checked.relative);
        candidate.normalize_path();
        std::string text = candidate.to_string();
        log_debug(tag(), "use_url: %s", text.c_str());
        for (const auto& handler : m_handlers) {
            if (handler->scheme() != candidate.scheme || !probe(*handler, candidate, text))
                continue;
            // Symbolic links may not lead out of the folder, whether it is
            // the effect's or a resource folder (which a host may fill with
            // downloaded content too). Check the entry that will be opened:
            // the file itself, or the ".bbin" standing in for a missing model.
            std::string actual = candidate.path;
            if (candidate.path.ends_with(".tflite") && !handler->exists(candidate))
                actual = encrypted_companion_url(candidate).path;
            if (!stays_inside(folder, actual))
                continue;
            resolved = std::move(candidate);
            return handler.get();
        }
    }

    if (throw_if_missing || log_errors) {
        std::vector<std::string> texts;
        for (const auto& r : roots) {
            Url folder;
            folder.scheme = "file";
            folder.path = r;
            texts.push_back(folder.normalize_path().to_string());
        }
        std::string message = not_found_message(name, texts, resource_context().prefixes, true);
        if (log_errors)
            log_error(tag(), "%s", message.c_str());
        if (throw_if_missing)
            raise_not_found(message);
    }
    return nullptr;
}

Url resource_manager::find_effect_resource(std::string_view effect_folder, std::string_view name, bool throw_if_missing,
                                           bool log_errors)
{
    Url resolved;
    find_effect(effect_folder, name, resolved, throw_if_missing, log_errors);
    return resolved;
}

bool resource_manager::has_effect_resource(std::string_view effect_folder, std::string_view name)
{
    Url resolved;
    return find_effect(effect_folder, name, resolved, false, false) != nullptr;
}

std::shared_ptr<resource> resource_manager::open_effect_resource(std::string_view effect_folder, std::string_view name)
{
    Url resolved;
    url_scheme_handler* handler = find_effect(effect_folder, name, resolved, true, true);
    return open_with_handler(*handler, resolved);
}

std::vector<std::uint8_t> resource_manager::read_effect_resource(std::string_view effect_folder, std::string_view name)
{
    Url resolved;
    url_scheme_handler* handler = find_effect(effect_folder, name, resolved, true, true);
    auto read = [&] { return open_with_handler(*handler, resolved)->read_all(); };
    if (use_cache() && m_cache->is_cacheable(resolved.path))
        return m_cache->get_resolved(resolved.to_string(), read);
    return read();
}

std::string resource_manager::read_effect_resource_text(std::string_view effect_folder, std::string_view name)
{
    std::vector<std::uint8_t> bytes = read_effect_resource(effect_folder, name);
    return std::string(bytes.begin(), bytes.end());
}

std::string resource_manager::read_effect_file_text_or(std::string_view effect_url, std::string_view name,
                                                       std::string_view fallback)
{
    refuse_nul(effect_url, utils_errors::nul_folder_line, utils_errors::nul_folder);
    refuse_nul(name, utils_errors::nul_name_line, utils_errors::nul_name);
    Url resolved;
    url_scheme_handler* handler = find_resource(join_path(effect_url, name), resolved, false, {}, false);
    if (resolved.path.empty())
        return std::string(fallback);
    // The effect folder as the host's URL resolved, before any link.
    const std::string folder = std::filesystem::path(resolved.path).parent_path().string();
    bool inside = stays_inside(folder, resolved.path);
    for (const auto& location : locations_snapshot()) {
        if (inside)
            break;
        if (location.url.scheme == "file" && !location.url.path.empty() && location.url.path != "/")
            inside = stays_inside(location.url.path, resolved.path);
    }
    if (!inside)
        refuse(229, "Effect file leads out of its folder", resolved.path);
    std::vector<std::uint8_t> bytes = open_with_handler(*handler, resolved)->read_all();
    return std::string(bytes.begin(), bytes.end());
}

} // namespace zvl
