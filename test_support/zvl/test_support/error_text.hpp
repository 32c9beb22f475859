#pragma once

#include <string>

namespace zvl::test {

// The text of the E that `f` throws, or "no error" when it returns.
template <class E, class F>
std::string error_of(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "no error";
}

} // namespace zvl::test
