/*
 * Builds the SDK's error texts, echoes them to stderr and throws them as exceptions, and offers
 * printf-style formatting with a fixed size limit.
 */
#include "zvl/utils/errors.hpp"

#include <cstdarg>
#include <cstdio>

namespace zvl {

std::string report_failure(std::string_view path, int line, std::string_view message, std::string_view condition)
{
    std::string text;
    // The extra 24 characters cover the fixed punctuation and the line number.
    text.reserve(path.size() + message.size() + condition.size() + 24);
    text.append("At ").append(path).append(":").append(std::to_string(line)).append(". ");
    text.append(message);
    if (!condition.empty())
        text.append(": ").append(condition);
    std::fprintf(stderr, "ZuveloSDK error: %s\n", text.c_str());
    return text;
}

void raise_runtime_error(std::string domain, std::string_view path, int line, std::string_view message)
{
    throw runtime_error(std::move(domain), report_failure(path, line, message));
}

std::string format(const char* fmt, ...)
{
    if (fmt == nullptr)
        return {};
    char buffer[4096];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    if (n < 0)
        return {};
    // vsnprintf returns the length the whole text would have had, so a result of 5000 is cut to
    // the 4095 characters that fit.
    return std::string(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
}

} // namespace zvl
