// Set-up and tear-down of the process, the host's log callback and the
// version queries.
#include <zvl/c_api/utility_manager.h>

#include "zvl/c_interface/internal/call_guard.hpp"
#include "zvl/c_interface/internal/handles.hpp"

#include <zvl/utils/default_paths.hpp>
#include <zvl/utils/log_configurator.hpp>
#include <zvl/utils/versions.hpp>

#include <cstring>
#include <filesystem>
#include <stdexcept>

using namespace zvl::c_interface;

namespace {

constexpr const char* bundle_missing = "Bundle with id `zuvelo.sdk.effect-player-c` was not found.";

// The library's own folders: "zvl-resources" beside the library, and its
// "Resources/zvl-resources" when there is one. Empty when the library's
// resources are not there.
std::vector<std::string> library_resource_folders()
{
    std::string builtin = zvl::default_paths::builtin_resources_folder();
    std::error_code ignored;
    // The overload with an error_code makes a failed query count as "not a directory" instead of
    // throwing, and the caller then gets the empty list.
    if (builtin.empty() || !std::filesystem::is_directory(builtin, ignored))
        return {};
    // The folders are found beside the built-in folder, not inside it: "/opt/sdk/res" gives
    // "/opt/sdk" here and "/opt/sdk/zvl-resources" as the first entry.
    std::string bundle = std::filesystem::path(builtin).parent_path().string();
    std::vector<std::string> folders{bundle + "/zvl-resources"};
    if (std::filesystem::is_directory(bundle + "/Resources/zvl-resources", ignored))
        folders.push_back(bundle + "/Resources/zvl-resources");
    return folders;
}

// The text arrives as a function rather than as a string, so that it is made inside the guard and
// an exception from it becomes a zvl_error.
void store_version(const char* function, char** version, std::string (*text)(), zvl_error** error)
{
    const family& f = effect_player_family();
    if (any_null(f, function, error, {{"version", version == nullptr}}))
        return;
    guarded(f, error, [&] {
        // The string returned by text() dies at the end of this statement, so the host is given a
        // copy on the C heap that it owns from then on.
        char* copy = strdup(text().c_str());
        // strdup reports a lack of memory with NULL. Turned into an exception, it reaches the host
        // as an error, and *version is left as it was.
        if (copy == nullptr)
            throw std::bad_alloc();
        *version = copy;
    });
}

} // namespace

extern "C" {

zvl_utility_manager* zvl_utility_manager_init(const char** resource_paths, zvl_error** error)
{
    const family& f = effect_player_family();
    if (any_null(f, "zvl_utility_manager_init", error, {{"resource_paths", resource_paths == nullptr}}))
        return nullptr;
    return guarded<zvl_utility_manager*>(f, error, nullptr, [&] {
        std::vector<std::string> paths;
        // The array has no length: a NULL entry ends it, and the host must supply that entry. An
        // array that starts with NULL adds no folder of its own.
        for (const char** path = resource_paths; *path != nullptr; ++path)
            paths.emplace_back(*path);
        std::vector<std::string> own = library_resource_folders();
        // The host's folders stay ahead of the library's own in the list.
        paths.insert(paths.end(), own.begin(), own.end());

        auto handle = std::make_unique<zvl_utility_manager>();
        handle->manager = zvl::utility_manager::initialize(paths, zvl::severity_level::info);
        // Logged once the set-up exists, so that the line reaches its sinks.
        if (own.empty())
            zvl::log_error(f.tag, "%s", bundle_missing);
        // The host owns the record from here on. Until this line the unique_ptr frees it if the
        // set-up throws.
        return handle.release();
    });
}

void zvl_utility_manager_release(zvl_utility_manager* utility_manager)
{
    // Destroys the resource manager, then the log configuration.
    delete utility_manager;
}

void zvl_utility_manager_set_log_level(zvl_utility_manager*, int level, zvl_error** error)
{
    guarded(effect_player_family(), error, [&] {
        // The handle argument is ignored, since the level belongs to the process-wide log core.
        // The manager singleton is asked for first, inside the guard, so that an exception from it
        // comes back as an error.
        zvl::scoped_singleton<zvl::utility_manager>::instance();
        zvl::log_core::get()->set_min_severity(static_cast<zvl::severity_level>(level));
    });
}

void zvl_utility_manager_set_log_record_callback(zvl_utility_manager*, zvl_log_record_callback cb, int level,
                                                 void* user_data, zvl_error** error)
{
    const family& f = effect_player_family();
    if (any_null(f, "zvl_utility_manager_set_log_record_callback", error, {{"cb", cb == nullptr}}))
        return;
    guarded(f, error, [&] {
        zvl::scoped_singleton<zvl::utility_manager>::instance();
        // The adapter outlives this call, so it copies the function and user_data. The host must
        // keep what user_data points to alive for as long as records may arrive, and must copy the
        // two texts if it wants them after its callback returns.
        auto adapter = [cb, user_data](zvl::severity_level severity, const std::string& tag, const std::string& line) {
            cb(static_cast<int>(severity), tag.c_str(), line.c_str(), user_data);
        };
        zvl::scoped_singleton<zvl::log_configurator>::instance().set_on_record_callback(
            adapter, static_cast<zvl::severity_level>(level));
    });
}

int32_t zvl_get_zuvelo_sdk_version_int(void) { return zvl::versions::sdk_version(); }

int32_t zvl_get_zuvelo_sdk_resources_version_int(void) { return zvl::versions::resources_version(); }

void zvl_get_zuvelo_sdk_version_string(char** version, zvl_error** error)
{
    // The function itself is handed over, not its result, and the first argument is the name under
    // which a NULL version is reported.
    store_version("zvl_get_zuvelo_sdk_version_string", version, zvl::versions::sdk_version_text, error);
}

void zvl_get_zuvelo_sdk_resources_version_string(char** version, zvl_error** error)
{
    store_version("zvl_get_zuvelo_sdk_resources_version_string", version, zvl::versions::resources_version_text, error);
}

// Since the work is delegated, a NULL version is reported under the name of the resources query,
// not under this one.
void zvl_get_zuvelo_sdk_nn_version_string(char** version, zvl_error** error)
{
    // The networks ship with the resources and carry their version.
    zvl_get_zuvelo_sdk_resources_version_string(version, error);
}

} // extern "C"
