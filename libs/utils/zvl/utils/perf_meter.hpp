#pragma once

#include "zvl/platform/steady_clock.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zvl::platform {
class hdr_histogram;
}

namespace zvl::utils {

// Measures how long a piece of work takes (start to stop) and how often it
// runs (the gap from one stop to the next start), in microseconds, and
// reports both distributions 5 s and 65 s after construction and every 300 s
// after that: as a text file in the diagnostics folder and as a 78-byte
// record to the usage statistics. Passive (one flag test per call) while
// metrics are disabled. Not synchronised: one thread at a time, typically as
// a thread-local static at the measuring site.
class perf_meter {
public:
    using clock = platform::steady_clock_source;

    // Size of the report record: name hash, two zero bytes, the gaps block,
    // the durations block and the interval.
    static constexpr std::size_t report_size = 78;

    // The clock must outlive the meter.
    explicit perf_meter(std::string name, const clock& time_source = platform::system_steady_clock());
    virtual ~perf_meter();

    perf_meter(const perf_meter&) = delete;
    perf_meter& operator=(const perf_meter&) = delete;

    void start();
    // Ends the scope begun by start and makes the report that is due, if any.
    void stop();

    // Writes "<name><interval>.txt" (interval in milliseconds, six
    // decimals) into the diagnostics folder; does nothing without a folder,
    // while metrics are disabled or when the file cannot be opened.
    void dump(float interval) const;

    // The report record, little-endian: FNV-1a hash of the name, 0, 0, the
    // gaps block, the durations block (each: count as 16 bits, then the
    // values at 10, 25, 50, 75, 90, 95, 99 and 99.9 % as 32 bits) and the
    // interval's float bits.
    std::vector<std::uint8_t> serialize(float interval) const;

    const std::string& name() const noexcept { return m_name; }

private:
    using time_point = clock::time_point;

    void make_histograms();
    void report(float interval);

    const clock& m_clock;
    std::string m_name;
    time_point m_start_time;
    time_point m_stop_time;
    time_point m_creation_time;
    time_point m_periodic_time;
    bool m_histograms_ready = false;
    std::unique_ptr<platform::hdr_histogram> m_durations;
    std::unique_ptr<platform::hdr_histogram> m_gaps;
    // Milliseconds covered by the latest report.
    float m_interval = 0.0f;
    // 0 and 1: waiting for the first and second report; -1: periodic.
    std::int32_t m_stage = 0;
};

// Measures the scope it lives in with a meter: starts the meter on
// construction and stops it on every way out, a throw included.
class perf_meter_scope {
public:
    explicit perf_meter_scope(perf_meter& meter) : m_meter(meter) { m_meter.start(); }
    ~perf_meter_scope() { m_meter.stop(); }

    perf_meter_scope(const perf_meter_scope&) = delete;
    perf_meter_scope& operator=(const perf_meter_scope&) = delete;

private:
    perf_meter& m_meter;
};

} // namespace zvl::utils
