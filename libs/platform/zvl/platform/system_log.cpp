/*
 * Sends log lines to one replaceable writer, kept beside its mutex in a function-local static.
 * Writing and replacing take the same lock, so a writer is not swapped while it runs.
 */
#include "zvl/platform/system_log.hpp"

#include <mutex>
#include <syslog.h>

namespace zvl::platform {
namespace {

int syslog_priority(system_log_priority priority)
{
    switch (priority) {
    case system_log_priority::debug:
        return LOG_DEBUG;
    case system_log_priority::info:
        return LOG_INFO;
    case system_log_priority::warning:
        return LOG_WARNING;
    case system_log_priority::error:
        return LOG_ERR;
    }
    return LOG_INFO;
}

void default_writer(system_log_priority priority, const char* line)
{
    // The line is an argument, not the format, so a percent sign in it is logged as it stands.
    syslog(LOG_USER | syslog_priority(priority), "%s\n", line);
}

struct writer_slot {
    std::mutex mutex;
    system_log_writer writer = default_writer;
};

writer_slot& slot()
{
    static writer_slot s;
    return s;
}

} // namespace

void write_system_log(system_log_priority priority, const char* line)
{
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    // Runs under the lock, so a writer must not call back into either public function.
    s.writer(priority, line);
}

void set_system_log_writer(system_log_writer writer)
{
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    s.writer = writer ? std::move(writer) : system_log_writer(default_writer);
}

} // namespace zvl::platform
