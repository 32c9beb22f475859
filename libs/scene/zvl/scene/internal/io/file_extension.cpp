/*
 * Takes the extension from a path by searching the text alone, without asking the file system.
 */
#include "zvl/scene/internal/io/file_extension.hpp"

#include <algorithm>

namespace zvl::io {

std::string lower_extension(std::string_view path)
{
    // Cutting at the last slash first keeps a dot in a folder name out: "a.b/c" gives an empty
    // string, "x/Y.TAR.GZ" gives ".gz".
    const std::size_t slash = path.find_last_of('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = last.find_last_of('.');
    if (dot == std::string_view::npos)
        return {};
    std::string extension(last.substr(dot));
    // Only A to Z change, whatever the locale; bytes of multi-byte characters pass through as they
    // are.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return extension;
}

} // namespace zvl::io
