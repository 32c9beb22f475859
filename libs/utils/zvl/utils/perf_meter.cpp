/*
 * Times work between start and stop into two histograms, one for durations and one for the gaps
 * between runs, and reports them on a schedule. Nothing runs on a timer: stop checks whether a
 * report is due, so an idle meter reports at its next stop at the earliest. A stage counter walks
 * through the scheduled reports and then stays periodic. Each report goes out as a text file
 * through dump and as a byte record through serialize, both reading the same histograms.
 */
#include "zvl/utils/perf_meter.hpp"

#include "zvl/platform/hdr_histogram.hpp"
#include "zvl/utils/internal/fnv1a.hpp"
#include "zvl/utils/metrics.hpp"

#include <bit>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace zvl::utils {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Microseconds from 1 to one hour, three significant figures.
constexpr std::int64_t lowest_recorded_us = 1;
constexpr std::int64_t highest_recorded_us = 3600000000;
constexpr int significant_figures = 3;

// Milliseconds after construction of the first and the second report.
constexpr float scheduled_report_ms[] = {5000.0f, 65000.0f};
constexpr std::int32_t periodic_stage = -1;
constexpr auto periodic_report_period = std::chrono::seconds(300);

// A clock stepping back by less than a microsecond still counts as 0;
// anything further back is dropped.
constexpr std::int64_t tolerated_step_back_ns = -999;

constexpr double report_percentiles[] = {10, 25, 50, 75, 90, 95, 99, 99.9};
constexpr int text_ticks_per_half_distance = 5;
constexpr double text_value_scale = 1.0;

// Division truncates toward zero, so 1999 ns records 1 and -999 ns records 0, while -1000 ns fails
// the test.
void record_elapsed(platform::hdr_histogram& histogram, nanoseconds elapsed) noexcept
{
    if (elapsed.count() >= tolerated_step_back_ns)
        histogram.record_value(elapsed.count() / 1000);
}

void put_le(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Count (low 16 bits), then the value at each report percentile (low 32
// bits); a meter that never measured gives zeros.
void put_histogram_block(std::vector<std::uint8_t>& out, const platform::hdr_histogram* histogram)
{
    // Just the low two bytes are kept, so a count of 65537 is written as 1.
    put_le(out, histogram ? static_cast<std::uint64_t>(histogram->total_count()) : 0, 2);
    for (double p : report_percentiles)
        put_le(out, histogram ? static_cast<std::uint64_t>(histogram->value_at_percentile(p)) : 0, 4);
}

float whole_milliseconds(nanoseconds span) noexcept
{
    return static_cast<float>(duration_cast<milliseconds>(span).count());
}

} // namespace

perf_meter::perf_meter(std::string name, const clock& time_source) : m_clock(time_source), m_name(std::move(name))
{
    const auto now = m_clock.now();
    // With the stop time set to now, the first gap runs from construction to the first start.
    m_start_time = m_stop_time = m_creation_time = m_periodic_time = now;
    if (metrics_enabled.load(std::memory_order_relaxed))
        make_histograms();
}

perf_meter::~perf_meter() = default;

void perf_meter::make_histograms()
{
    m_durations =
        std::make_unique<platform::hdr_histogram>(lowest_recorded_us, highest_recorded_us, significant_figures);
    m_gaps = std::make_unique<platform::hdr_histogram>(lowest_recorded_us, highest_recorded_us, significant_figures);
    m_histograms_ready = true;
}

void perf_meter::start()
{
    if (!metrics_enabled.load(std::memory_order_relaxed))
        return;
    if (!m_histograms_ready)
        make_histograms();
    m_start_time = m_clock.now();
    record_elapsed(*m_gaps, m_start_time - m_stop_time);
}

void perf_meter::stop()
{
    // Histograms may still be absent when metrics are switched on between start and stop; that run
    // is left out.
    if (!metrics_enabled.load(std::memory_order_relaxed) || !m_histograms_ready)
        return;
    m_stop_time = m_clock.now();
    record_elapsed(*m_durations, m_stop_time - m_start_time);

    if (m_stage != periodic_stage) {
        const float elapsed = whole_milliseconds(m_stop_time - m_creation_time);
        // Whole milliseconds are compared strictly, so a stop at 5000.9 ms counts as 5000 and is
        // not yet due.
        if (!(elapsed > scheduled_report_ms[m_stage]))
            return;
        // The first report covers the time since construction, the second the
        // time since the first.
        m_interval = elapsed - m_interval;
        report(m_interval);
        // Reset has to follow report, which reads the histograms; the next report then starts from
        // empty ones.
        m_durations->reset();
        m_gaps->reset();
        ++m_stage;
        // The size test must come first, since stage 2 is past the array's end. A first report at
        // 70000 ms is already beyond 65000, so the second is skipped and the periodic stage
        // starts.
        if (m_stage >= static_cast<std::int32_t>(std::size(scheduled_report_ms)) ||
            elapsed > scheduled_report_ms[m_stage]) {
            m_interval = 0.0f;
            m_stage = periodic_stage;
            m_periodic_time = m_stop_time;
        }
        return;
    }

    if (m_stop_time - m_periodic_time >= periodic_report_period) {
        // Periodic reports are cumulative: the histograms are not reset and the
        // interval grows with every report.
        m_interval = whole_milliseconds(m_stop_time - m_periodic_time) + m_interval;
        // Reports after 300000 ms and another 301000 ms carry intervals of 300000 and 601000.
        report(m_interval);
        m_periodic_time = m_stop_time;
    }
}

void perf_meter::report(float interval)
{
    dump(interval);
    send_performance_report(serialize(interval));
}

void perf_meter::dump(float interval) const
{
    if (!metrics_enabled.load(std::memory_order_relaxed))
        return;
    std::string folder = diagnostics_folder();
    if (folder.empty())
        return;

    const std::string file_name = m_name + std::to_string(interval) + ".txt";
    std::filesystem::path path(file_name);
    if (!path.is_absolute()) {
        if (folder.back() != '/')
            folder += '/';
        path = folder + file_name;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return;
    // The calls section holds durations and the hits section holds gaps; serialize writes them in
    // the opposite order.
    out << "\t[m_histogram_calls]\n";
    if (m_durations)
        out << m_durations->percentiles_text(text_ticks_per_half_distance, text_value_scale);
    out << "\n\n\t[m_histogram_hits]\n";
    if (m_gaps)
        out << m_gaps->percentiles_text(text_ticks_per_half_distance, text_value_scale);
}

std::vector<std::uint8_t> perf_meter::serialize(float interval) const
{
    std::vector<std::uint8_t> out;
    // The fields add up to 78 bytes: 4 for the hash, 2 zeros, two blocks of 2 + 8 * 4 = 34, and 4
    // for the interval.
    out.reserve(report_size);
    put_le(out, fnv1a_32(m_name), 4);
    put_le(out, 0, 2);
    put_histogram_block(out, m_gaps.get());
    put_histogram_block(out, m_durations.get());
    put_le(out, std::bit_cast<std::uint32_t>(interval), 4);
    return out;
}

} // namespace zvl::utils
