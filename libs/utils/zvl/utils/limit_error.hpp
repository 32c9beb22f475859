#pragma once

#include <stdexcept>
#include <string>

namespace zvl {

// A refusal because content would take one of an effect's bounds past its
// figure (the bytes its images hold, for one). Script bindings hand it to
// the calling script as an error, so that a script can tell its call was
// refused; any other failure of a bound call is only logged.
class limit_error : public std::runtime_error {
public:
    explicit limit_error(const std::string& message) : std::runtime_error(message) {}
};

} // namespace zvl
