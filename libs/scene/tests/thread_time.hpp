#pragma once

#include <chrono>
#include <ctime>

namespace zvl::test {

// The processor time of the calling thread: unlike the wall clock, other
// work on a shared machine does not stretch it.
inline std::chrono::nanoseconds thread_time()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace zvl::test
