#include "zvl/platform/steady_clock.hpp"

namespace zvl::platform {

namespace {

class system_clock_source final : public steady_clock_source {
public:
    time_point now() const noexcept override { return std::chrono::steady_clock::now(); }
};

} // namespace

const steady_clock_source& system_steady_clock() noexcept
{
    // Never destroyed, so thread-local users may read it during thread and
    // process exit.
    static const auto* const clock = new system_clock_source;
    return *clock;
}

} // namespace zvl::platform
