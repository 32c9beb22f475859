// Cost of a measured scope on the per-frame path, with metrics off (one flag
// test per call) and on (two steady-clock reads and two bucket increments).
#include "zvl/platform/hdr_histogram.hpp"
#include "zvl/utils/metrics.hpp"
#include "zvl/utils/perf_meter.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

void start_stop(benchmark::State& state, bool enabled)
{
    zvl::utils::metrics_enabled = enabled;
    zvl::utils::perf_meter meter("bench");
    for (auto _ : state) {
        meter.start();
        meter.stop();
    }
    zvl::utils::metrics_enabled = false;
}

void BM_perf_meter_start_stop_disabled(benchmark::State& state) { start_stop(state, false); }
BENCHMARK(BM_perf_meter_start_stop_disabled);

void BM_perf_meter_start_stop_enabled(benchmark::State& state) { start_stop(state, true); }
BENCHMARK(BM_perf_meter_start_stop_enabled);

void BM_hdr_histogram_record(benchmark::State& state)
{
    zvl::platform::hdr_histogram histogram(1, 3600000000, 3);
    std::int64_t value = 1;
    for (auto _ : state) {
        histogram.record_value(value);
        // Spread values over the buckets: a frame time from microseconds up
        // to tens of milliseconds.
        value = (value * 7 + 13) % 50000;
    }
    benchmark::DoNotOptimize(histogram.total_count());
}
BENCHMARK(BM_hdr_histogram_record);

} // namespace
