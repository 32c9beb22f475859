// The child runner itself: each way a child can end is told apart, so a row
// of the hostile-input table that crashes, hangs or runs out of memory
// cannot pass for one that reported an error.
#include "child_process.hpp"

#include <zvl/test_support/sanitizer.hpp>
#include <zvl/test_support/temp_folder.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zvl::test::child_end;

std::size_t resident_bytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

struct runner_case {
    const char* name;
    std::function<std::string()> code;
    child_end expected;
    const char* message_start;
};

void PrintTo(const runner_case& c, std::ostream* out) { *out << c.name; }

class child_runner : public ::testing::TestWithParam<runner_case> {};

TEST_P(child_runner, tells_how_the_child_ended)
{
    const runner_case& c = GetParam();
    zvl::test::temp_folder folder;
    zvl::test::child_limits limits;
    limits.time = 4000ms;
    // Some way above what the test program holds when it forks (the child
    // starts with the same pages resident), so the allocating child reaches
    // the limit in well under the time limit. A sanitizer's report of a
    // fatal signal symbolises a stack, which takes tens of megabytes: the
    // rows that crash get room for it.
    const bool reports_a_crash = zvl::test::under_sanitizer && c.expected == child_end::crashed;
    limits.memory = resident_bytes() + (std::size_t{reports_a_crash ? 256u : 48u} << 20);
    const zvl::test::child_result result = zvl::test::run_in_child(c.code, limits, folder.path() / "output.txt");
    EXPECT_EQ(result.end, c.expected) << result;
    EXPECT_EQ(result.message.rfind(c.message_start, 0), 0u) << result;
    // A hang is cut at the limit, not long after it.
    EXPECT_LT(result.elapsed, limits.time + 2000ms) << result;
    if (c.expected == child_end::timed_out) {
        EXPECT_GE(result.elapsed, limits.time) << result;
    }
}

std::string allocate_for_ever()
{
    std::vector<char*> kept;
    for (;;) {
        char* block = new char[std::size_t{4} << 20];
        std::memset(block, 1, std::size_t{4} << 20);
        // The compiler must not drop pages nobody reads.
        asm volatile("" : : "r"(block) : "memory");
        kept.push_back(block);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ends, child_runner,
    ::testing::Values(runner_case{"returns_nothing", [] { return std::string(); }, child_end::passed, ""},
                      runner_case{"complains", [] { return std::string("no error reported"); }, child_end::failed,
                                  "no error reported"},
                      runner_case{"throws", []() -> std::string { throw std::runtime_error("thrown"); },
                                  child_end::failed, "exception: thrown"},
                      runner_case{"writes_a_flood_then_returns",
                                  [] {
                                      for (int i = 0; i < 100000; ++i)
                                          std::fputs("a line of log the parent must not choke on\n", stderr);
                                      return std::string();
                                  },
                                  child_end::passed, ""},
                      runner_case{"segfaults",
                                  []() -> std::string {
                                      std::raise(SIGSEGV);
                                      return "still running";
                                  },
                                  child_end::crashed, zvl::test::under_sanitizer ? "exit code" : "signal 11"},
                      runner_case{"aborts", []() -> std::string { std::abort(); }, child_end::crashed, "signal 6"},
                      runner_case{"exits_without_a_verdict", []() -> std::string { ::_exit(1); }, child_end::crashed,
                                  "exit code 1"},
                      runner_case{"sleeps_for_ever",
                                  []() -> std::string {
                                      for (;;)
                                          std::this_thread::sleep_for(1s);
                                  },
                                  child_end::timed_out, "no verdict within 4000 ms"},
                      runner_case{"spins_for_ever",
                                  []() -> std::string {
                                      std::atomic<int> spin = 0;
                                      for (;;)
                                          spin.fetch_add(1, std::memory_order_relaxed);
                                  },
                                  child_end::timed_out, "no verdict within 4000 ms"},
                      runner_case{"allocates_for_ever", allocate_for_ever, child_end::memory_limit, "limit "}),
    [](const ::testing::TestParamInfo<runner_case>& info) { return std::string(info.param.name); });

} // namespace
