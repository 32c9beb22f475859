// The host-facing static functions of zvl::interfaces::utility_manager.
#include "zvl/interfaces/utility_manager.hpp"

#include "zvl/utils/default_paths.hpp"
#include "zvl/utils/errors.hpp"
#include "zvl/utils/internal/utils_errors.hpp"
#include "zvl/utils/gl_functions_hook.hpp"
#include "zvl/utils/informer.hpp"
#include "zvl/utils/internal/diagnostics/diagnostics_report.hpp"
#include "zvl/utils/internal/resources/decryption_key.hpp"
#include "zvl/utils/resource_manager.hpp"
#include "zvl/utils/log_configurator.hpp"
#include "zvl/utils/metrics.hpp"
#include "zvl/utils/utility_manager.hpp"
#include "zvl/utils/versions.hpp"

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace zvl::interfaces {
namespace {

// The utility manager that initialize created; empty before and after.
std::unique_ptr<zvl::utility_manager>& facade_slot()
{
    // The local static is built on the first call. initialize makes that call before it registers
    // the exit handler, and exit undoes things in reverse, so the handler still finds a live
    // pointer to reset.
    static std::unique_ptr<zvl::utility_manager> slot;
    return slot;
}

// Registered after the first initialisation, when the log path's own static
// objects exist, so that the tear-down at exit runs before they go.
void register_exit_tear_down()
{
    static std::once_flag once;
    // One handler serves the whole process, however often the host releases and initialises again.
    // If the host has already called release, the reset at exit finds an empty pointer and does
    // nothing.
    std::call_once(once, [] { std::atexit([] { facade_slot().reset(); }); });
}

void require_initialized()
{
    if (!facade_slot())
        raise<std::logic_error>(utils_errors::facade_unit, utils_errors::uninitialized_line,
                                utils_errors::uninitialized);
}

// The diagnostics and usage-statistics switches need the log and resource
// set-up of initialize.
void require_utility_manager()
{
    if (!facade_slot())
        raise<std::logic_error>(utils_errors::facade_unit, utils_errors::no_utility_manager_line,
                                utils_errors::no_utility_manager);
}

zvl::resource_manager& resources() { return zvl::scoped_singleton<zvl::resource_manager>::instance(); }

// Converts by number alone, so both enums must give a level the same value; the log callback below
// casts back the same way.
zvl::severity_level to_internal(severity_level level)
{
    return static_cast<zvl::severity_level>(static_cast<int>(level));
}

} // namespace

void utility_manager::initialize(const std::vector<std::string>& resource_paths)
{
    auto& slot = facade_slot();
    // A repeated call keeps the running manager and just adds the paths. It skips the built-in
    // folder and the version check, which belong to the first call.
    if (slot) {
        for (const auto& path : resource_paths)
            add_resource_path(path);
        return;
    }
    // If this throws, the slot stays empty and a later call starts afresh.
    slot = zvl::utility_manager::initialize(resource_paths, zvl::severity_level::info);
    register_exit_tear_down();
    // The library's own resources come last: the host's and the configured
    // folders may override them.
    std::string builtin = zvl::default_paths::builtin_resources_folder();
    // With an error_code, is_directory answers false when the lookup fails, where the other
    // overload can throw, so an absent or unreadable folder is just skipped.
    std::error_code ignored;
    if (!builtin.empty() && std::filesystem::is_directory(builtin, ignored))
        add_resource_path(builtin);
    // Has to follow the path set-up, since it reads resources-versions.txt through the resource
    // manager. The result is not used: a mismatch is logged and initialisation carries on.
    zvl::versions::check_resources_version_ignore_patch();
}

void utility_manager::release() { facade_slot().reset(); }

void utility_manager::add_resource_path(const std::string& path) { resources().add_resource_path("file:///" + path); }

void utility_manager::remove_resource_path(const std::string& path)
{
    resources().remove_resource_path("file:///" + path);
}

void utility_manager::add_url_scheme_handler(const std::string& scheme) { resources().add_url_scheme_handler(scheme); }

void utility_manager::remove_url_scheme_handler(const std::string& scheme)
{
    resources().remove_url_scheme_handler(scheme);
}

void utility_manager::use_resources_cache(bool use) { resources().set_use_cache(use); }

void utility_manager::set_log_level(severity_level level)
{
    require_initialized();
    zvl::scoped_singleton<zvl::log_configurator>::instance();
    zvl::log_core::get()->set_min_severity(to_internal(level));
}

void utility_manager::set_log_record_callback(std::shared_ptr<log_record_callback> callback, severity_level level)
{
    require_initialized();
    // A null callback leaves this empty, and the empty function is handed on, so nothing here is
    // called through a null pointer. Otherwise the lambda holds a share of the host's object and
    // keeps it alive for as long as the wrapper exists.
    zvl::log_configurator::record_callback wrapped;
    if (callback) {
        wrapped = [callback = std::move(callback)](zvl::severity_level s, const std::string& tag,
                                                   const std::string& line) {
            callback->on_record(static_cast<severity_level>(static_cast<int>(s)), tag, line);
        };
    }
    zvl::scoped_singleton<zvl::log_configurator>::instance().set_on_record_callback(std::move(wrapped),
                                                                                    to_internal(level));
}

void utility_manager::set_resources_decryption_key(const std::vector<std::uint8_t>& key)
{
    zvl::set_resources_decryption_key(key);
}

std::int32_t utility_manager::get_zuvelo_sdk_version() { return zvl::versions::sdk_version(); }

std::string utility_manager::get_zuvelo_sdk_version_string() { return zvl::versions::sdk_version_text(); }

std::int32_t utility_manager::get_zuvelo_sdk_resources_version() { return zvl::versions::resources_version(); }

std::string utility_manager::get_zuvelo_sdk_resources_version_string()
{
    return zvl::versions::resources_version_text();
}

std::string utility_manager::get_zuvelo_sdk_resources_version_archive_string()
{
    return zvl::versions::resources_archive_version();
}

bool utility_manager::check_zuvelo_sdk_resources_version() { return zvl::versions::check_resources_version(); }

bool utility_manager::check_zuvelo_sdk_resources_version_ignore_patch()
{
    return zvl::versions::check_resources_version_ignore_patch();
}

std::string utility_manager::cpu_env() { return {}; }

hardware_class utility_manager::get_hardware_class() { return hardware_class::medium; }

std::int32_t utility_manager::load_gl_functions()
{
    zvl::gl_functions_loader loader = zvl::get_gl_functions_loader();
    // No loader and a loader that returns 0 end the same way, in a std::runtime_error, so a value
    // that reaches the caller is never 0.
    int result = loader ? loader() : 0;
    if (result == 0)
        raise<std::runtime_error>(utils_errors::facade_unit, utils_errors::no_gl_line, utils_errors::no_gl);
    return result;
}

void utility_manager::enable_diagnostics(const std::string& folder)
{
    require_utility_manager();
    zvl::utils::set_diagnostics_folder(folder);
    zvl::utils::metrics_enabled = true;
    // Old material goes before the file log and the report are written to the same folder; cleared
    // later, the new files could go with it.
    zvl::diagnostics::remove_previous_material(folder);
    zvl::scoped_singleton<zvl::log_configurator>::instance().add_file_log(folder);
    zvl::diagnostics::write_report(folder, zvl::diagnostics::build_report());
}

void utility_manager::enable_telemetry()
{
    require_utility_manager();
    // exchange returns the previous value, so of several calls, even concurrent ones, just the one
    // that finds false installs the sender.
    if (zvl::usage_statistics_enabled.exchange(true))
        return;
    zvl::utils::metrics_enabled = true;
    zvl::utils::set_performance_report_sender(
        [](std::vector<std::uint8_t> report) { zvl::informer::send_performance_report(report); });
}

// abort skips the atexit handlers, so the tear-down registered by initialize does not run.
void utility_manager::diagnostic_crash() { std::abort(); }

} // namespace zvl::interfaces
