#pragma once

#include "zvl/utils/resource_manager.hpp"

#include <memory>
#include <string>

namespace zvl {

// A local file the host named for output (not looked up: it need not
// exist yet). Its write_all raises "The file cannot be written: <path>"
// when the file cannot be created or written.
std::shared_ptr<resource> open_file_for_writing(const std::string& path);

} // namespace zvl
