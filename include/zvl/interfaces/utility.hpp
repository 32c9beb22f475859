#pragma once

#include <zvl/interfaces/log_record_callback.hpp>
#include <zvl/interfaces/severity_level.hpp>
#include <zvl/sdk_export.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zvl {

// Brackets a host's use of the library: construction sets up the
// process-wide utility manager with the resource folders, destruction tears
// it down (for every holder at once, so players go first).
class ZVL_SDK_EXPORT utility {
public:
    // A non-empty diagnostics folder then enables diagnostics there
    // (utility_manager::enable_diagnostics). Passes on the errors of the
    // utility manager's initialisation and of the diagnostics report; a
    // failed construction releases the utility manager when it set it up.
    utility(const std::vector<std::string>& resource_paths, const std::string& diagnostics_path);
    // Releases the utility manager; nothing when it is already released.
    ~utility();

    utility(const utility&) = delete;
    utility& operator=(const utility&) = delete;

    // Resolves the OpenGL entry points; the host's context must be current
    // on the calling thread. Raises std::runtime_error "Failed to
    // initialize OpenGL" when that fails.
    std::int32_t load_gl_functions();

    void set_log_record_callback(std::shared_ptr<interfaces::log_record_callback> callback,
                                 interfaces::severity_level level);
};

} // namespace zvl
