#pragma once

#include <string>

namespace zvl::js {

// Conversions between the URL texts that module bookkeeping stores and file
// system paths. The texts are only compared with texts made by these same
// conversions, or handed to the resource manager's URL parser.

// The text without a leading "file://"; unchanged when it has none. Raises
// std::logic_error when "file://" appears anywhere but at the start.
std::string url_to_path(const std::string& text);
// "file:///" followed by the text, unless the text already holds "file:///"
// (an absolute path thus gets four slashes after the colon).
std::string path_to_file_url(const std::string& text);
// The parent directory of url_to_path of the text.
std::string module_directory(const std::string& text);

} // namespace zvl::js
