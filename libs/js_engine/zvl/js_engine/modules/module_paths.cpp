/*
 * Converts between file URLs and plain paths by text alone, without looking at the disk, and gives
 * the directory that a path or URL sits in.
 */
#include "zvl/js_engine/internal/modules/module_paths.hpp"

#include "zvl/js_engine/internal/js_engine_errors.hpp"
#include "zvl/utils/errors.hpp"

#include <filesystem>
#include <stdexcept>

namespace zvl::js {

namespace {

constexpr const char* file_prefix = "file://";

} // namespace

std::string url_to_path(const std::string& text)
{
    std::size_t scheme_begin = text.find(file_prefix);
    if (scheme_begin == std::string::npos)
        return text;
    if (scheme_begin != 0)
        raise<std::logic_error>(js_engine_errors::engine_unit, js_engine_errors::scheme_not_first_line,
                                js_engine_errors::scheme_not_first);
    return text.substr(std::char_traits<char>::length(file_prefix));
}

std::string path_to_file_url(const std::string& text)
{
    if (text.find("file:///") != std::string::npos)
        return text;
    return "file:///" + text;
}

std::string module_directory(const std::string& text)
{
    return std::filesystem::path(url_to_path(text)).parent_path().string();
}

} // namespace zvl::js
