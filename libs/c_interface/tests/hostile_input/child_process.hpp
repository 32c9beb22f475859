#pragma once

// Runs a piece of test code in a forked child with a time limit and a memory
// limit, so that a crash, a hang or runaway memory in the code under test
// shows up as a verdict of the parent instead of taking the test program
// down.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

namespace zvl::test {

struct child_limits {
    std::chrono::milliseconds time{20000};
    // Resident memory of the child, watched by the parent, which kills the
    // child above it. An address-space limit (RLIMIT_AS or RLIMIT_DATA)
    // cannot serve: the script engine reserves tens of gigabytes of address
    // space when it starts, and so do the sanitizers' run-times.
    std::size_t memory = std::size_t{3} << 30;
};

enum class child_end {
    passed,       // the code returned no complaint and the child exited normally
    failed,       // the code returned a complaint (in `message`)
    crashed,      // a signal, or an exit without a verdict (a sanitizer report)
    timed_out,    // killed at the time limit
    memory_limit, // killed above the limit, or an allocation the system refused
};

const char* to_string(child_end end);

struct child_result {
    child_end end = child_end::crashed;
    std::string message; // the complaint, or what ended the child
    std::string output;  // the last part of what the child wrote to stdout and stderr
    std::chrono::milliseconds elapsed{0};
};

std::ostream& operator<<(std::ostream& out, const child_result& result);

// Forks; the child runs `code` and exits with its verdict: an empty string
// means the expectations held, anything else is the complaint. The child's
// stdout and stderr go to `output_file` (the tail is returned), so a flood of
// log lines does not reach the test's own output. The parent must not hold
// threads or GL state a child could inherit half-way: call this before
// anything of the library is set up in the test program.
child_result run_in_child(const std::function<std::string()>& code, const child_limits& limits,
                          const std::filesystem::path& output_file);

} // namespace zvl::test
