#pragma once

#include <zvl/sdk_export.h>

#include <string>

namespace zvl::interfaces {

// The host's events for the usage statistics.
class ZVL_SDK_EXPORT informer {
public:
    informer() = delete;

    // Sends one sealed record with the event's name and value, from a
    // worker thread, once usage statistics are enabled
    // (utility_manager::enable_telemetry); does nothing before. Never
    // blocks on the network and reports no failure. Strings longer than
    // 65535 bytes are cut.
    static void send_event(const std::string& name, const std::string& value);
};

} // namespace zvl::interfaces
