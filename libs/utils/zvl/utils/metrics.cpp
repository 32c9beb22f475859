#include "zvl/utils/metrics.hpp"

#include <mutex>

namespace zvl::utils {

namespace {

// The host may enable diagnostics while meters report on other threads, so
// both values are read and written under one lock; reports are rare.
struct metrics_state {
    std::mutex mutex;
    std::string diagnostics_folder;
    performance_report_sender sender;
};

metrics_state& state()
{
    // Never destroyed: thread-local meters may report during thread exit.
    static auto* const s = new metrics_state;
    return *s;
}

} // namespace

void set_diagnostics_folder(std::string folder)
{
    std::lock_guard lock(state().mutex);
    state().diagnostics_folder = std::move(folder);
}

std::string diagnostics_folder()
{
    std::lock_guard lock(state().mutex);
    return state().diagnostics_folder;
}

void set_performance_report_sender(performance_report_sender sender)
{
    std::lock_guard lock(state().mutex);
    state().sender = std::move(sender);
}

void send_performance_report(std::vector<std::uint8_t> report)
{
    performance_report_sender sender;
    {
        std::lock_guard lock(state().mutex);
        sender = state().sender;
    }
    // Called outside the lock: the sender may take its time or set up its
    // own machinery on first use.
    if (sender)
        sender(std::move(report));
}

} // namespace zvl::utils
