#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace zvl {

// Names the component that failed; travels with zvl::runtime_error.
struct domain_specific_data {
    explicit domain_specific_data(std::string domain) : domain(std::move(domain)) {}
    virtual ~domain_specific_data() = default;

    std::string domain;
};

class runtime_error : public std::runtime_error, public domain_specific_data {
public:
    runtime_error(std::string domain, const std::string& message)
        : std::runtime_error(message), domain_specific_data(std::move(domain))
    {}
};

// A resource that could not be read or decoded; the text names it after
// ". For: ".
class resource_loading_error : public runtime_error {
public:
    resource_loading_error(std::string domain, const std::string& message, std::string resource_name)
        : runtime_error(std::move(domain), message + ". For: " + resource_name), resource_name(std::move(resource_name))
    {}

    std::string resource_name;
};

// Builds the report "At <path>:<line>. <message>[: <condition>]" and writes
// it to standard error as "ZuveloSDK error: <report>\n" whatever the log
// level is. The path is the checking unit's source path as a literal text
// (for example "libs/types/zvl/types/frame_data").
std::string report_failure(std::string_view path, int line, std::string_view message, std::string_view condition = {});

// A failed check: reports it and throws E (std::logic_error for violated
// preconditions, std::runtime_error for failures while working,
// std::invalid_argument for bad values) with the report as its text.
template <class E>
[[noreturn]] void raise(std::string_view path, int line, std::string_view message)
{
    throw E(report_failure(path, line, message));
}

// A failed assertion: as raise, with ": " and the condition's source text
// appended to the report.
template <class E>
[[noreturn]] void raise_assert(std::string_view path, int line, std::string_view message, std::string_view condition)
{
    throw E(report_failure(path, line, message, condition));
}

// A failed check of a component that names itself: reports it and throws
// zvl::runtime_error carrying the domain.
[[noreturn]] void raise_runtime_error(std::string domain, std::string_view path, int line, std::string_view message);

// printf-style formatting; at most 4095 characters are kept, a null format
// gives an empty text.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace zvl
