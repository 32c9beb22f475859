#include "zvl/platform/async.hpp"
#include "zvl/platform/dispatch.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

namespace async = zvl::async;

namespace {

// Cost of a spawned task plus a chain of continuations, all inline: the
// task machinery without any thread hand-off.
void bm_inline_spawn_then_chain(benchmark::State& state)
{
    const auto length = state.range(0);
    auto& inl = async::inline_scheduler();
    for (auto _ : state) {
        auto t = async::spawn(inl, [] { return 0; });
        for (int64_t i = 0; i < length; ++i)
            t = std::move(t).then(inl, [](int v) { return v + 1; });
        benchmark::DoNotOptimize(t.get());
    }
    state.SetItemsProcessed(state.iterations() * (length + 1));
}
BENCHMARK(bm_inline_spawn_then_chain)->Arg(1)->Arg(8)->Arg(32);

// The same chain on the thread pool: every step is a queue hand-off.
void bm_pool_spawn_then_chain(benchmark::State& state)
{
    const auto length = state.range(0);
    auto& pool = async::default_scheduler();
    for (auto _ : state) {
        auto t = async::spawn(pool, [] { return 0; });
        for (int64_t i = 0; i < length; ++i)
            t = std::move(t).then(pool, [](int v) { return v + 1; });
        benchmark::DoNotOptimize(t.get());
    }
    state.SetItemsProcessed(state.iterations() * (length + 1));
}
BENCHMARK(bm_pool_spawn_then_chain)->Arg(1)->Arg(8)->UseRealTime();

// A fan-out of independent tasks joined by when_all, as a recognizer stage
// does with its features.
void bm_pool_fan_out_join(benchmark::State& state)
{
    const auto width = state.range(0);
    auto& pool = async::default_scheduler();
    for (auto _ : state) {
        std::vector<async::task<void>> tasks;
        tasks.reserve(width);
        for (int64_t i = 0; i < width; ++i)
            tasks.push_back(async::spawn(pool, [] {}));
        async::when_all(tasks).get();
    }
    state.SetItemsProcessed(state.iterations() * width);
}
BENCHMARK(bm_pool_fan_out_join)->Arg(4)->Arg(16)->UseRealTime();

// Raw throughput of the concurrent queue: blocks per second through all
// workers, measured to the last block's completion.
void bm_dispatch_queue_throughput(benchmark::State& state)
{
    const auto blocks = state.range(0);
    zvl::platform::dispatch_queue queue("bench");
    zvl::platform::dispatch_group group;
    std::atomic<int64_t> done{0};
    for (auto _ : state) {
        for (int64_t i = 0; i < blocks; ++i) {
            group.enter();
            queue.async([&] {
                done.fetch_add(1, std::memory_order_relaxed);
                group.leave();
            });
        }
        group.wait();
    }
    state.SetItemsProcessed(state.iterations() * blocks);
}
BENCHMARK(bm_dispatch_queue_throughput)->Arg(1000)->UseRealTime();

} // namespace
