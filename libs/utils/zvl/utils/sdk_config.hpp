#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace zvl {

class resource_manager;

// The further resource folders listed in the SDK configuration file
// "zuvelo.config" (JSON, an array "resources"), found beside the host
// executable or in its sibling folder "resources". Relative entries are
// taken in the executable's folder; missing folders are logged and skipped.
// A missing file gives no folders (WARNING); a file that is not valid JSON
// or an entry that is not a string raises the JSON reader's error.
//
// The same file may bound the effects' scripts ("script_time_limit_ms",
// "script_heap_limit_mb", positive numbers); those keys become the script
// limits in force, others keep their values (a key that is not positive is
// logged and ignored, one that is not a number raises).
std::vector<std::string> read_sdk_config_folders(resource_manager& resources);

// How far an effect's scripts may go. A call into a script (an evaluation,
// a handler, a getter or conversion the engine runs) that takes longer than
// `call_time` is stopped; an effect whose script heap grows past
// `heap_bytes` is unloaded.
struct script_limits {
    std::chrono::milliseconds call_time{2000};
    std::size_t heap_bytes = std::size_t{512} << 20;
};

// The process-wide limits; script contexts read them when they are made.
// Any thread.
script_limits current_script_limits() noexcept;
void set_script_limits(const script_limits& limits) noexcept;

} // namespace zvl
