#pragma once

#include <zvl/utils/url.hpp>

#include <string_view>

namespace zvl {

class resource_context;

namespace io {

// Resolves a file name from effect content through the confined lookup:
// under the context's effect folders first, then the resource folders.
// Absolute paths, URLs and a ".." that leaves its folder throw
// std::invalid_argument; a missing file throws the resource manager's
// not-found error, or, when `quiet`, gives an empty Url and logs nothing.
// A context whose load was cancelled throws async::task_cancelled first.
Url find_effect_file(const resource_context& context, std::string_view name, bool quiet = false);

} // namespace io
} // namespace zvl
