#pragma once

#include <chrono>
#include <thread>

namespace zvl::test {

// Polls pred until it holds or the time is up; true when it held. For
// tests that wait for another thread without a hook to wait on.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace zvl::test
