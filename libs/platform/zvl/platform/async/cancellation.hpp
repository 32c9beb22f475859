#pragma once

#include "zvl/platform/async/task_state.hpp"

#include <atomic>

namespace zvl::async {

// A flag that one thread raises and a task's body looks at. Not copyable:
// share it by pointer or reference.
class cancellation_token {
public:
    cancellation_token() = default;
    cancellation_token(const cancellation_token&) = delete;
    cancellation_token& operator=(const cancellation_token&) = delete;

    bool is_cancelled() const noexcept { return m_cancelled.load(std::memory_order_acquire); }
    void cancel() noexcept { m_cancelled.store(true, std::memory_order_release); }
    void reset() noexcept { m_cancelled.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_cancelled{false};
};

// Inside a task's body: ends the task as cancelled when the token is set.
inline void interruption_point(const cancellation_token& token)
{
    if (token.is_cancelled())
        throw task_cancelled();
}

} // namespace zvl::async
