#pragma once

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
// Also sets the image pixel budget from the optional number
// "max_image_pixels" (the default without it).
std::vector<std::string> read_sdk_config_folders(resource_manager& resources);

} // namespace zvl
