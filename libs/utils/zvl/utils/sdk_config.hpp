#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace zvl {

class resource_manager;

// Bounds on what an effect may declare, kept process-wide so that every
// reader of effect content sees the same values.
struct content_limits {
    // Bytes of any name an effect's configuration declares (scene, entity,
    // parameter, material, ...); "max_name_length" in "zuvelo.config".
    std::size_t max_name_length = 4096;
};

// How far an effect's scripts may go. A call into a script (an evaluation,
// a handler, a getter or conversion the engine runs) that takes longer than
// `call_time` is stopped; an effect whose script heap grows past
// `heap_bytes` is unloaded.
struct script_limits {
    std::chrono::milliseconds call_time{2000};
    std::size_t heap_bytes = std::size_t{512} << 20;
};

// What the SDK configuration file "zuvelo.config" (JSON) sets: the further
// resource folders of its array "resources" and the content limits of its
// keys named in content_limits (each absent key keeps its default).
struct sdk_config {
    std::vector<std::string> folders;
    content_limits limits;
};

// Reads "zuvelo.config", found beside the host executable or in its sibling
// folder "resources". Relative folder entries are taken in the executable's
// folder; missing folders are logged and skipped. A missing file gives no
// folders and the default limits (WARNING); a file that is not valid JSON
// or an entry that is not a string raises the JSON reader's error, and a
// limit that is not a positive integer raises std::invalid_argument.
//
// The same file may bound the effects' scripts ("script_time_limit_ms",
// "script_heap_limit_mb", positive numbers); those keys become the script
// limits in force, others keep their values (a key that is not positive is
// logged and ignored, one that is not a number raises). It also sets the
// image pixel budget from the optional number "max_image_pixels" (the
// default without it). Limits are put into force only once the whole file
// has been read and checked: when it raises, they stay as they were.
sdk_config read_sdk_config(resource_manager& resources);

// The folders of read_sdk_config.
std::vector<std::string> read_sdk_config_folders(resource_manager& resources);

// The limits in force: the defaults until the utility manager sets those
// of "zuvelo.config". Safe from any thread.
content_limits current_content_limits();
void set_content_limits(const content_limits& limits);

// The process-wide script limits; script contexts read them when they are
// made. Any thread.
script_limits current_script_limits() noexcept;
void set_script_limits(const script_limits& limits) noexcept;

} // namespace zvl
