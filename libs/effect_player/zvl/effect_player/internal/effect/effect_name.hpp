#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace zvl {

// The folder name of an effect URL, for log lines: trailing '/' and '\'
// dropped, then everything after the last remaining separator.
inline std::string effect_name(std::string_view url)
{
    auto end = url.find_last_not_of("/\\");
    if (end == std::string_view::npos)
        return {};
    url = url.substr(0, end + 1);
    auto slash = url.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

// The message of a failed effect load or activation, by the error's kind.
std::string load_failure_message(const std::string& url, std::exception_ptr error);

} // namespace zvl
