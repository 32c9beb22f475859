#pragma once

#include <zvl/interfaces/log_record_callback.hpp>
#include <zvl/interfaces/severity_level.hpp>
#include <zvl/sdk_export.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zvl::interfaces {

enum class hardware_class : std::int32_t { low = 0, medium = 1, high = 2 };

// Process-wide set-up of the library: logging and resource folders. Call
// initialize once before anything that reads resources or logs, and release
// after every player is gone. None of these functions may run concurrently
// with initialize or release.
class ZVL_SDK_EXPORT utility_manager {
public:
    utility_manager() = delete;

    // The first call creates the log configuration and the resource manager
    // and registers the resource folders: "file:///", each given folder in
    // order, the folders of "zuvelo.config", then the library's built-in
    // "zvl-resources" folder when it exists. Later calls only add folders.
    // Raises when "zuvelo.config" is not valid JSON; nothing stays set up.
    static void initialize(const std::vector<std::string>& resource_paths);
    // Tears everything down; a second call does nothing.
    static void release();

    // Folders are local paths; they are registered as "file://" URLs.
    static void add_resource_path(const std::string& path);
    static void remove_resource_path(const std::string& path);
    static void add_url_scheme_handler(const std::string& scheme);
    static void remove_url_scheme_handler(const std::string& scheme);
    // Shader sources are served from memory while on (the default).
    static void use_resources_cache(bool use);

    // Both raise std::logic_error before initialize.
    static void set_log_level(severity_level level);
    // An empty callback removes the host's callback; the level becomes the
    // minimum for every log record either way.
    static void set_log_record_callback(std::shared_ptr<log_record_callback> callback, severity_level level);

    // The 32-byte key that decrypts the encrypted models of the resource
    // folders, when the build did not provide one. Raises
    // std::invalid_argument for another size. The key is never logged.
    static void set_resources_decryption_key(const std::vector<std::uint8_t>& key);

    // Versions are major * 10000000 + minor * 100000 + patch * 1000.
    static std::int32_t get_zuvelo_sdk_version();
    static std::string get_zuvelo_sdk_version_string();
    static std::int32_t get_zuvelo_sdk_resources_version();
    static std::string get_zuvelo_sdk_resources_version_string();
    // The version written in the resource folders' "resources-versions.txt";
    // empty (with a warning) when there is none.
    static std::string get_zuvelo_sdk_resources_version_archive_string();
    static bool check_zuvelo_sdk_resources_version();
    static bool check_zuvelo_sdk_resources_version_ignore_patch();

    static std::string cpu_env();
    static hardware_class get_hardware_class();

    // Resolves the OpenGL entry points with the host's context current on
    // the calling thread. Raises std::runtime_error "Failed to initialize
    // OpenGL" when that fails.
    static std::int32_t load_gl_functions();

    // From now on writes diagnostic material into the folder: every log
    // record to "sdk_log.txt", the performance meters' reports, and now the
    // installation report "sdk_info.txt" (also printed to standard output).
    // Earlier diagnostics files in the folder are removed first; nothing
    // else in it is touched. Raises std::logic_error before initialize, and
    // the resource manager's not-found error when a listed model folder has
    // no "model.onnx" (the log file is started, the report not written).
    static void enable_diagnostics(const std::string& folder);

    // From now on sends usage statistics: the host's informer events and the
    // performance meters' reports, one sealed UDP datagram each, when the
    // build names a statistics host. Raises std::logic_error before
    // initialize; a second call does nothing.
    static void enable_telemetry();

    // Ends the process abnormally, for testing the host's crash reporting.
    [[noreturn]] static void diagnostic_crash();
};

} // namespace zvl::interfaces
