#pragma once

#include <exception>
#include <functional>
#include <string>

namespace zvl::test {

// The text of the E the action throws; another exception or none is named
// as such, so a comparison with the expected text fails readably.
template <class E>
std::string thrown_text(const std::function<void()>& action)
{
    try {
        action();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("(other exception) ") + e.what();
    }
    return "(nothing thrown)";
}

// The text of the exception the action throws, whatever its type.
inline std::string failure_text(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

} // namespace zvl::test
