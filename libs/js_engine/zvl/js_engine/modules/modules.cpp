/*
 * Turns module names into absolute paths, evaluates module texts and caches what they export.
 * Resolving looks beside the module on top of the directory stack first, then in wider folders,
 * and records the file and its directory in the context's module_state. Loading takes a path,
 * answers from the cache where it can, and otherwise runs the text as a function body while the
 * path is listed as being evaluated. Unregistering undoes both: it releases the cached exports and
 * takes the added directories out of the effect's resource context again.
 */
#include "zvl/js_engine/internal/modules/modules.hpp"

#include "zvl/js_engine/internal/js_engine_errors.hpp"
#include "zvl/js_engine/internal/jsc.hpp"
#include "zvl/js_engine/internal/modules/module_paths.hpp"
#include "zvl/utils/errors.hpp"
#include "zvl/utils/resource_manager.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace zvl::js {

namespace {

namespace fs = std::filesystem;

// Declared with var inside a function body, so top-level variables of a module stay local to it.
// The text may assign a new object to exports, and that one is returned.
constexpr const char* body_head = "var exports = {};\n";
// The newline matters: when a module ends in a line comment, that comment swallows the semicolon,
// and the return still stands on a line of its own.
constexpr const char* body_tail = ";\nreturn exports;";

// A folder text of the resource context ("file://" URL or path) as an
// absolute, normalised path; empty for the empty prefix.
std::string folder_path(const std::string& text)
{
    std::string path = text;
    if (path.starts_with("file://"))
        path.erase(0, 7);
    else if (path.starts_with("file:"))
        path.erase(0, 5);
    if (path.empty())
        return {};
    // Four slashes after the scheme leave a doubled root.
    while (path.size() > 1 && path[0] == '/' && path[1] == '/')
        path.erase(0, 1);
    // The error_code overload reports failure without throwing; the path is then normalised as it
    // stands.
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    return (error ? fs::path(path) : absolute).lexically_normal().string();
}

// Compares whole path components as text, without resolving links: for folder "/fx/a",
// "/fx/a/b.js" gives "b.js" and is inside, while "/fx/ab" gives "../ab" and is not. The folder
// itself gives "." and counts as inside; a relative path against an absolute folder gives an empty
// result and does not.
bool lies_inside(const std::string& folder, const std::string& path)
{
    fs::path relative = fs::path(path).lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

// The folders of the effect: what the effect's resource context held apart
// from the module directories this context put there.
std::vector<std::string> effect_folders(context& ctx)
{
    const auto& inserted = ctx.modules().inserted_directories;
    std::vector<std::string> folders;
    for (const auto& prefix : ctx.resources().prefixes) {
        if (std::find(inserted.begin(), inserted.end(), prefix) != inserted.end())
            continue;
        // The root would open the whole file system.
        if (std::string folder = folder_path(prefix); !folder.empty() && folder != "/")
            folders.push_back(std::move(folder));
    }
    // Sorting makes the search order independent of how the prefixes are stored.
    std::sort(folders.begin(), folders.end());
    return folders;
}

// The library's resource folders: the "file" search locations but the root.
std::vector<std::string> resource_folders(resource_manager& resources)
{
    // Keeps the order of the search locations, so that earlier ones are tried first.
    std::vector<std::string> folders;
    for (const auto& text : resources.search_locations()) {
        Url url(text);
        if (url.scheme == "file" && !url.path.empty() && url.path != "/")
            folders.push_back(fs::path(url.path).lexically_normal().string());
    }
    return folders;
}

// `name` next to the module being loaded, within the folder (effect or
// resource folder) that holds that module.
std::optional<std::string> find_beside(resource_manager& resources, const std::string& base_directory,
                                       const std::string& name, const std::vector<std::string>& folders)
{
    // Appending an absolute name would discard the folder part in front of it.
    if (name.empty() || name.front() == '/')
        return std::nullopt;
    for (const auto& folder : folders) {
        if (base_directory != folder && !lies_inside(folder, base_directory))
            continue;
        // With folder "/fx" and module directory "/fx/lib", "../util.js" becomes "util.js" and is
        // looked up, while "../../x.js" becomes "../x.js" and is skipped for leaving the folder.
        fs::path relative = (fs::path(base_directory).lexically_relative(folder) / name).lexically_normal();
        if (relative.empty() || *relative.begin() == "..")
            continue;
        try {
            Url found = resources.find_effect_resource(folder, relative.string(), false, false);
            // The lookup can also answer from a resource folder, so a hit counts here only if it
            // lies in the folder being tried.
            if (!found.path.empty() && lies_inside(folder, found.path))
                return found.path;
        } catch (const std::invalid_argument&) {
            // A refused name; the ordinary lookup reports it.
        } catch (const Url::UrlParseException&) {
        }
    }
    return std::nullopt;
}

std::string find_module(context& ctx, resource_manager& resources, const std::string& name)
{
    module_state& state = ctx.modules();
    std::vector<std::string> folders = effect_folders(ctx);

    // The top of the stack is the directory pushed last; with an empty stack there is no neighbour
    // to look beside.
    if (!state.directory_stack.empty()) {
        std::string base = folder_path(state.directory_stack.back());
        std::vector<std::string> candidates = folders;
        for (auto& folder : resource_folders(resources))
            candidates.push_back(std::move(folder));
        if (auto beside = find_beside(resources, base, name, candidates))
            return *beside;
    }

    // The effect's folders (each followed by the resource folders), then
    // the module directories met so far.
    for (const auto& directory : state.inserted_directories)
        folders.push_back(folder_path(directory));
    for (const auto& folder : folders) {
        Url found = resources.find_effect_resource(folder, name, false, false);
        if (!found.path.empty())
            return found.path;
    }
    return resources.find_effect_resource("", name, true, true).path;
}

// Whether the directory URL is one of the resource manager's search
// locations.
bool is_search_location(resource_manager& resources, std::string text)
{
    if (text.size() >= 2 && text.back() == '/' && text[text.size() - 2] != '/')
        text.pop_back();
    std::string wanted = Url(text).normalize_path().to_string();
    for (const auto& location : resources.search_locations())
        if (Url(location).normalize_path().to_string() == wanted)
            return true;
    return false;
}

// Marks a module as being evaluated for the length of its evaluation.
class evaluation_scope {
public:
    evaluation_scope(module_state& state, const std::string& path) : m_state(state)
    {
        // The destructor pops the last entry, which is this one as long as scopes nest. It also
        // runs when the evaluation throws, and a copy would pop a second time.
        m_state.evaluating.push_back(path);
    }
    ~evaluation_scope() { m_state.evaluating.pop_back(); }
    evaluation_scope(const evaluation_scope&) = delete;
    evaluation_scope& operator=(const evaluation_scope&) = delete;

private:
    module_state& m_state;
};

} // namespace

namespace engine {

// Returns true with the path just when this call pushed the module's directory onto the stack, and
// false when the directory was already there, in which case the search folders stay as they are.
resolved_module resolve_module_path(context& ctx, const std::string& module_name)
{
    auto& resources = scoped_singleton<resource_manager>::instance();
    module_state& state = ctx.modules();

    std::string path = find_module(ctx, resources, module_name);
    // Checked before any module state changes, so a failed lookup leaves no trace.
    if (!fs::path(path).is_absolute())
        raise<std::logic_error>(js_engine_errors::engine_unit, js_engine_errors::module_not_absolute_line,
                                js_engine_errors::module_not_absolute);

    std::string file_url = path_to_file_url(path);
    if (std::find(state.loaded_files.begin(), state.loaded_files.end(), file_url) == state.loaded_files.end())
        state.loaded_files.push_back(file_url);

    std::string directory = fs::path(path).parent_path().string();
    std::string directory_url = path_to_file_url(directory);
    auto& stack = state.directory_stack;
    if (std::find(stack.begin(), stack.end(), directory_url) != stack.end())
        return {false, path};
    stack.push_back(directory_url);

    // Only the effect's own directories become search folders of the effect.
    if (!is_search_location(resources, directory_url)) {
        std::vector<std::string> folders = effect_folders(ctx);
        bool in_effect = std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) {
            return directory == folder || lies_inside(folder, directory);
        });
        // Only a prefix that was really new is noted. One the effect already had must not be
        // listed, or effect_folders would skip it and unregistering would erase it.
        if (in_effect && ctx.resources().prefixes.insert(directory_url).second)
            state.inserted_directories.push_back(directory_url);
    }
    return {true, path};
}

} // namespace engine

value load_module(context& ctx, const std::string& path)
{
    module_state& state = ctx.modules();
    // A path enters the cache after its evaluation ends, so a module that requires itself,
    // directly or through others, misses here and reaches the cycle check.
    if (auto cached = state.cache.find(path); cached != state.cache.end())
        return cached->second;

    if (std::find(state.evaluating.begin(), state.evaluating.end(), path) != state.evaluating.end()) {
        std::string chain;
        // The chain starts at the first occurrence of the path: with main, a and b being
        // evaluated, loading a again reports "a -> b -> a" without main.
        auto first = std::find(state.evaluating.begin(), state.evaluating.end(), path);
        for (auto it = first; it != state.evaluating.end(); ++it)
            chain.append(*it).append(" -> ");
        chain.append(path);
        raise<std::logic_error>(js_engine_errors::engine_unit, js_engine_errors::require_cycle_line,
                                js_engine_errors::require_cycle + chain);
    }

    auto& resources = scoped_singleton<resource_manager>::instance();
    std::string text = resources.read_resource_text("file://" + path, resource_context{});
    evaluation_scope evaluating(state, path);

    JSContextRef c = ctx.js_context();
    jsc::string_ref body(body_head + text + body_tail);
    JSValueRef exception = nullptr;
    JSObjectRef function = JSObjectMakeFunction(c, nullptr, 0, nullptr, body.get(), nullptr, 1, &exception);
    value exports;
    // A body that does not compile has nothing to call.
    if (!context::check_exception(c, exception) && function != nullptr) {
        JSValueRef result = JSObjectCallAsFunction(c, function, JSContextGetGlobalObject(c), 0, nullptr, &exception);
        if (!context::check_exception(c, exception))
            exports = value{c, result};
    }
    // The collector does not see references held in the native cache, so the exports are protected
    // until unregister_module_directories releases them. A module that failed to compile or threw
    // is cached too, as the empty value, and is not run again on the next load.
    exports.protect();
    state.cache.emplace(path, exports);
    return exports;
}

void context::unregister_module_directories()
{
    if (!m_modules)
        return;
    // Must come before the clear, which drops the last native record of what was protected, and
    // while the script context still exists.
    for (auto& [path, exports] : m_modules->cache)
        exports.unprotect();
    m_modules->cache.clear();
    // The list holds the same URL texts that were inserted, so each erase matches its prefix
    // exactly.
    for (const auto& directory : m_modules->inserted_directories)
        m_resources.prefixes.erase(directory);
    m_modules->inserted_directories.clear();
    m_modules->loaded_files.clear();
    m_modules->directory_stack.clear();
}

} // namespace zvl::js
