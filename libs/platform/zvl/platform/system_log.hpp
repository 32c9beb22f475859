#pragma once

#include <functional>

namespace zvl::platform {

// Priorities of the system log, in the order of the log severities.
enum class system_log_priority { debug, info, warning, error };

// Writes one already formatted line to the system log (syslog on Linux).
// The line carries no trailing newline.
using system_log_writer = std::function<void(system_log_priority, const char* line)>;

void write_system_log(system_log_priority priority, const char* line);

// Replaces the writer behind write_system_log; an empty writer restores the
// default one. Lets tests observe what reaches the system log.
void set_system_log_writer(system_log_writer writer);

} // namespace zvl::platform
