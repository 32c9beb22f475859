#pragma once

#include <string>
#include <string_view>

namespace zvl::io {

// The last path component's text from its last "." on, dot included,
// lower-cased; empty without a dot.
std::string lower_extension(std::string_view path);

} // namespace zvl::io
