/*
 * Finds the folders the SDK works with, through a table of functions by key and a built-in
 * resources folder that can be overridden. Table and override share one static state and its
 * mutex; paths are computed anew on each query, so a replaced function takes effect at the next
 * get.
 */
#include "zvl/utils/default_paths.hpp"

#include "zvl/interfaces/utility_manager.hpp"
#include "zvl/platform/paths.hpp"

#include <filesystem>
#include <map>
#include <mutex>

namespace zvl::default_paths {
namespace {

std::string zuvelo_caches_folder()
{
    std::string caches = caches_folder();
    if (caches.empty())
        return {};
    std::string folder = caches + "/zuvelo_sdk";
    // A failure to create the folder is ignored and the path returned all the same, so callers
    // cannot take its existence for granted.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

using table = std::map<int, std::function<std::string()>>;

table start_table() { return {{0, temp_folder}, {1, executable_folder}, {2, zuvelo_caches_folder}}; }

struct state {
    std::mutex mutex;
    table folders = start_table();
    std::string builtin_override;
};

state& paths_state()
{
    // Built on first use, so it is ready even for callers that run during static initialisation.
    static state s;
    return s;
}

} // namespace

std::string temp_folder() { return std::filesystem::temp_directory_path().string(); }

// Resolves symbolic links, so a linked program reports the folder of the real file. On failure the
// result is empty, without the usual trailing "/".
std::string executable_folder()
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::canonical(platform::executable_path(), error);
    if (error)
        return {};
    return path.parent_path().string() + "/";
}

std::string caches_folder() { return platform::user_caches_folder(); }

std::string builtin_resources_folder()
{
    {
        auto& s = paths_state();
        std::lock_guard lock(s.mutex);
        if (!s.builtin_override.empty())
            return s.builtin_override;
    }
    // Any exported function of the library tells the loader which file the
    // library was loaded from.
    std::string library =
        platform::module_path(reinterpret_cast<const void*>(&zvl::interfaces::utility_manager::get_zuvelo_sdk_version));
    if (library.empty())
        return {};
    std::error_code error;
    std::filesystem::path path = std::filesystem::canonical(library, error);
    if (error)
        return {};
    // Unlike the executable's folder, this path has no trailing "/".
    return (path.parent_path() / "zvl-resources").string();
}

void set_builtin_resources_folder(std::string folder)
{
    auto& s = paths_state();
    std::lock_guard lock(s.mutex);
    s.builtin_override = std::move(folder);
}

Url get(int key)
{
    std::function<std::string()> folder;
    {
        auto& s = paths_state();
        std::lock_guard lock(s.mutex);
        auto found = s.folders.find(key);
        if (found != s.folders.end())
            folder = found->second;
    }
    // Called on a copy after the lock is left, because the mutex is not recursive and a folder
    // function may itself use this table. For an unknown key the copy is empty and the call raises
    // std::bad_function_call.
    return Url(folder());
}

void set(int key, std::function<std::string()> folder)
{
    auto& s = paths_state();
    std::lock_guard lock(s.mutex);
    if (folder)
        s.folders[key] = std::move(folder);
    else
        s.folders.erase(key);
}

void reset()
{
    auto& s = paths_state();
    std::lock_guard lock(s.mutex);
    s.folders = start_table();
    s.builtin_override.clear();
}

} // namespace zvl::default_paths
