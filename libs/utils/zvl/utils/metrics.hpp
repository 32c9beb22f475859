#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zvl::utils {

// Whether the performance meters measure and report. Set when diagnostics or
// usage statistics are enabled and never cleared. Every meter call reads it,
// so it is a lone atomic flag read without ordering.
inline std::atomic<bool> metrics_enabled{false};

// The folder that receives the diagnostics material, the meters' text
// reports among it; empty until diagnostics are enabled.
void set_diagnostics_folder(std::string folder);
std::string diagnostics_folder();

// Receives the meters' scheduled report records (the usage statistics owns
// the receiver). It is called on the measuring thread and owns the bytes it
// is given. Until one is set the records are dropped.
using performance_report_sender = std::function<void(std::vector<std::uint8_t> report)>;
void set_performance_report_sender(performance_report_sender sender);
void send_performance_report(std::vector<std::uint8_t> report);

} // namespace zvl::utils
