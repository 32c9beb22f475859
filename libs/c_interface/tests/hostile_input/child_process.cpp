/*
 * Runs a piece of test code in a forked child, so that a crash, a hang or runaway memory ends the
 * child and not the test program. The child sends its output to a file and its verdict through a
 * pipe, then leaves with _exit. Meanwhile the parent collects the verdict, samples the child's
 * memory and checks the clock, and kills the child when a limit is passed. Once the child is
 * reaped, the parent turns its own kills, the exit status and the verdict, in that order, into one
 * result.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <new>
#include <sstream>

namespace zvl::test {

namespace {

// The verdict travels through a pipe as one leading byte and the complaint.
constexpr char k_passed = 'P';
constexpr char k_failed = 'F';
constexpr char k_out_of_memory = 'M';
constexpr int k_memory_exit_code = 86;
// Caps both the complaint sent through the pipe and the part of the output file that is read back.
constexpr std::size_t k_output_tail = 4096;

// A global because a new handler takes no arguments. It is set only in the child, so the parent's
// copy stays -1.
int verdict_fd = -1;

// Continues after partial writes and interrupts, and gives up silently on other errors. It
// allocates nothing, so the new handler can use it.
void write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Runs when operator new finds no memory (the system refused a size it
// cannot back): the code under test must not see std::bad_alloc and turn it
// into an ordinary error message.
void out_of_memory()
{
    write_all(verdict_fd, &k_out_of_memory, 1);
    ::_exit(k_memory_exit_code);
}

[[noreturn]] void run_child(const std::function<std::string()>& code, const std::filesystem::path& output_file)
{
    // Truncates the file, so the tail read later comes from this run. If it cannot be opened, the
    // child keeps the parent's streams.
    const int out = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out >= 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::close(out);
    }
    // Set after the fork, so the parent's own handler is untouched.
    std::set_new_handler(out_of_memory);
    std::string complaint;
    try {
        // An empty string means passed. An exception becomes a complaint and so counts as failed,
        // not as crashed.
        complaint = code();
    } catch (const std::exception& e) {
        complaint = std::string("exception: ") + e.what();
    } catch (...) {
        complaint = "unknown exception";
    }
    // Enough to read; a complaint may quote a 16 MiB name.
    if (complaint.size() > k_output_tail)
        complaint.resize(k_output_tail);
    std::string verdict(1, complaint.empty() ? k_passed : k_failed);
    verdict += complaint;
    write_all(verdict_fd, verdict.data(), verdict.size());
    // _exit does not flush stdio buffers, so unflushed text would be missing from the output file.
    std::fflush(stdout);
    std::fflush(stderr);
    // No static destructors of the test program: the parent owns them.
    ::_exit(0);
}

std::size_t resident_bytes(pid_t pid)
{
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    // The second field of statm counts resident pages: 2560 pages of 4096 bytes are 10 MiB. If the
    // file cannot be read, the answer is 0.
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

std::string tail_of(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size <= 0)
        return {};
    // A file of 5000 bytes is read from offset 904, which leaves the last 4096.
    const std::streamoff start = size > static_cast<std::streamoff>(k_output_tail) ? size - k_output_tail : 0;
    in.seekg(start);
    std::string text(static_cast<std::size_t>(size - start), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

} // namespace

const char* to_string(child_end end)
{
    switch (end) {
    case child_end::passed:
        return "passed";
    case child_end::failed:
        return "failed";
    case child_end::crashed:
        return "crashed";
    case child_end::timed_out:
        return "timed out";
    case child_end::memory_limit:
        return "hit the memory limit";
    }
    return "?";
}

std::ostream& operator<<(std::ostream& out, const child_result& result)
{
    out << to_string(result.end) << " after " << result.elapsed.count() << " ms";
    if (!result.message.empty())
        out << ": " << result.message;
    if (!result.output.empty())
        out << "\n--- end of the child's output ---\n" << result.output;
    return out;
}

child_result run_in_child(const std::function<std::string()>& code, const child_limits& limits,
                          const std::filesystem::path& output_file)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {child_end::crashed, std::string("pipe: ") + std::strerror(errno), {}, {}};
    // Text still buffered at the fork would be copied into the child and written a second time by
    // its own flush.
    std::fflush(stdout);
    std::fflush(stderr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {child_end::crashed, std::string("fork: ") + std::strerror(errno), {}, {}};
    }
    if (pid == 0) {
        ::close(fds[0]);
        verdict_fd = fds[1];
        run_child(code, output_file);
    }
    ::close(fds[1]);

    child_result result;
    std::string verdict;
    bool killed_for_time = false;
    bool killed_for_memory = false;
    std::size_t peak_resident = 0;
    int status = 0;
    rusage usage{};
    for (;;) {
        pollfd readable{fds[0], POLLIN, 0};
        // Waits at most 10 ms, which sets the pace for the checks below. Reading while the child
        // runs also keeps it from blocking on a full pipe.
        if (::poll(&readable, 1, 10) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n > 0)
                verdict.append(buffer, static_cast<std::size_t>(n));
        }
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        // Counts resident memory, so address space that is reserved but never touched does not use
        // up the limit.
        peak_resident = std::max(peak_resident, resident_bytes(pid));
        if (peak_resident > limits.memory) {
            killed_for_memory = true;
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            break;
        }
        if (std::chrono::steady_clock::now() - start > limits.time) {
            // The child has not been reaped yet, so its pid cannot have passed to another process
            // when the signal is sent.
            killed_for_time = true;
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            break;
        }
    }
    // What the child wrote just before it ended.
    for (;;) {
        char buffer[4096];
        // Read returns 0 only when no write end is open, which is why the parent closes its own
        // right after the fork.
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        verdict.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    result.output = tail_of(output_file);
    // Linux gives ru_maxrss in KiB, so 204800 becomes 200 MiB.
    const std::size_t peak_mib = static_cast<std::size_t>(usage.ru_maxrss) / 1024;

    std::ostringstream why;
    // The parent's own kills are tested first; otherwise their SIGKILL would be reported as a
    // crash.
    if (killed_for_time) {
        result.end = child_end::timed_out;
        why << "no verdict within " << limits.time.count() << " ms";
    } else if (killed_for_memory) {
        result.end = child_end::memory_limit;
        why << "limit " << (limits.memory >> 20) << " MiB";
    } else if ((!verdict.empty() && verdict[0] == k_out_of_memory) ||
               (WIFEXITED(status) && WEXITSTATUS(status) == k_memory_exit_code)) {
        result.end = child_end::memory_limit;
        why << "an allocation was refused by the system";
    } else if (WIFSIGNALED(status)) {
        // Tested before the verdict, so a child that reports success and then dies from a signal
        // still counts as crashed.
        result.end = child_end::crashed;
        why << "signal " << WTERMSIG(status) << " (" << ::strsignal(WTERMSIG(status)) << ")";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        result.end = child_end::crashed;
        why << "exit code " << WEXITSTATUS(status);
    } else if (verdict.empty()) {
        // Reached when the code under test ends the process itself with exit code 0 before
        // run_child can report.
        result.end = child_end::crashed;
        why << "exited without a verdict";
    } else if (verdict[0] == k_passed) {
        result.end = child_end::passed;
    } else {
        result.end = child_end::failed;
        why << verdict.substr(1);
    }
    if (result.end != child_end::passed && result.end != child_end::failed)
        why << "; peak resident memory " << peak_mib << " MiB";
    result.message = why.str();
    return result;
}

} // namespace zvl::test
