// Pooled event allocation against plain new/delete, and type lookups in a
// frame of about thirty events.

#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>

#include <benchmark/benchmark.h>

namespace {

using bench_event = zvl::simple_event<float, 9900>;

void pool_allocate_free(benchmark::State& state)
{
    for (auto _ : state) {
        auto e = zvl::make_event<bench_event>(1.f);
        benchmark::DoNotOptimize(e.get());
    }
}
BENCHMARK(pool_allocate_free)->Threads(1)->Threads(8)->UseRealTime();

void heap_new_delete(benchmark::State& state)
{
    for (auto _ : state) {
        auto* e = new bench_event(1.f);
        benchmark::DoNotOptimize(e);
        delete e;
    }
}
BENCHMARK(heap_new_delete)->Threads(1)->Threads(8)->UseRealTime();

template <int N>
void add_flags(zvl::frame_data& fd)
{
    fd.add_event(zvl::make_event<zvl::simple_event<bool, 9800 + N>>(true));
    if constexpr (N > 0)
        add_flags<N - 1>(fd);
}

// The lookup scans from the newest entry, so the oldest one is the worst
// case and the newest the best.
void frame_get_event(benchmark::State& state)
{
    zvl::frame_data fd;
    fd.add_event(zvl::make_event<zvl::ruler_event>(1.f));
    add_flags<28>(fd);
    bool oldest = state.range(0) == 0;
    for (auto _ : state) {
        if (oldest)
            benchmark::DoNotOptimize(fd.get_event<zvl::ruler_event>().value);
        else
            benchmark::DoNotOptimize(fd.get_event<zvl::simple_event<bool, 9800>>().value);
    }
}
BENCHMARK(frame_get_event)->Arg(0)->Arg(1);

} // namespace
