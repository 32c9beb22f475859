#pragma once

namespace zvl::interfaces {

// Minimum severity of the log records the host receives; the values are
// those of the system's own log levels.
enum class severity_level : int { debug = 0, info = 1, warning = 2, error = 3 };

} // namespace zvl::interfaces
