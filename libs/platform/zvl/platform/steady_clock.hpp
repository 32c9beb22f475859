#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace zvl::platform {

// Where timing code reads the steady (monotonic) time. Code that schedules
// by elapsed time takes one of these, so tests can move time by hand instead
// of sleeping.
class steady_clock_source {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~steady_clock_source() = default;
    virtual time_point now() const noexcept = 0;
};

// The process's steady clock; lives for the whole process.
const steady_clock_source& system_steady_clock() noexcept;

// A clock's time as whole nanoseconds since its epoch, for time stamps that
// travel as plain integers.
inline std::int64_t steady_now_ns(const steady_clock_source& clock = system_steady_clock()) noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(clock.now().time_since_epoch()).count();
}

// A clock that stands still until it is moved. Safe to read and move from
// several threads.
class manual_clock final : public steady_clock_source {
public:
    explicit manual_clock(time_point start = time_point{}) noexcept : m_ticks(start.time_since_epoch().count()) {}

    time_point now() const noexcept override
    {
        return time_point{time_point::duration{m_ticks.load(std::memory_order_acquire)}};
    }

    // Moves the clock by step; a negative step models a clock stepping back.
    void advance(std::chrono::nanoseconds step) noexcept
    {
        m_ticks.fetch_add(std::chrono::duration_cast<time_point::duration>(step).count(), std::memory_order_acq_rel);
    }

    void set(time_point t) noexcept { m_ticks.store(t.time_since_epoch().count(), std::memory_order_release); }

private:
    std::atomic<time_point::duration::rep> m_ticks;
};

} // namespace zvl::platform
