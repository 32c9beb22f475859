/*
 * Ties the process-wide utility manager to the lifetime of a utility object: construction
 * initializes it and destruction releases it. The remaining functions load the GL entry points and
 * forward log settings to that manager.
 */
#include "zvl/effect_player/internal/effect_player_errors.hpp"

#include <zvl/interfaces/utility.hpp>
#include <zvl/interfaces/utility_manager.hpp>
#include <zvl/utils/errors.hpp>
#include <zvl/utils/gl_functions_hook.hpp>
#include <zvl/utils/utility_manager.hpp>

#include <stdexcept>

namespace zvl {

utility::utility(const std::vector<std::string>& resource_paths, const std::string& diagnostics_path)
{
    // Must be read before initialize, after which a manager exists either way and the catch block
    // could not tell whose it is.
    const bool first = !utility_manager::exists();
    interfaces::utility_manager::initialize(resource_paths);
    if (diagnostics_path.empty())
        return;
    try {
        interfaces::utility_manager::enable_diagnostics(diagnostics_path);
    } catch (...) {
        // No object means no destructor: what this construction set up goes
        // now, while a manager set up by an earlier holder stays theirs.
        if (first)
            interfaces::utility_manager::release();
        throw;
    }
}

utility::~utility() { interfaces::utility_manager::release(); }

std::int32_t utility::load_gl_functions()
{
    gl_functions_loader loader = get_gl_functions_loader();
    // A missing loader and a loader that returns 0 end in the same exception, so a caller that
    // gets a value back gets a nonzero one.
    int result = loader ? loader() : 0;
    if (result == 0)
        raise<std::runtime_error>(effect_player_errors::utility_unit, effect_player_errors::no_gl_line,
                                  effect_player_errors::no_gl);
    return result;
}

void utility::set_log_record_callback(std::shared_ptr<interfaces::log_record_callback> callback,
                                      interfaces::severity_level level)
{
    interfaces::utility_manager::set_log_record_callback(std::move(callback), level);
}

} // namespace zvl
