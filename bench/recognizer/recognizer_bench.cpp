// Push-to-callback latency of the asynchronous recognizer with N features
// that do nothing, against a bare hand-off to the process-wide task queue.
// The second argument is how many processed frames are left waiting for a
// pop: the latency must not grow with it. The heap allocations made from
// the push to the callback are counted per frame.

#include "../counting_allocator.hpp"

#include <zvl/platform/async/task.hpp>
#include <zvl/recognizer/recognizer.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/planar_image.hpp>
#include <zvl/utils/gcd_scheduler.hpp>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

class noop_feature final : public zvl::interfaces::feature {
public:
    explicit noop_feature(unsigned long id) : m_id(id) {}

    unsigned long get_id() const override { return m_id; }
    std::string get_name() const override { return "noop"; }
    bool get_aux_flag() const override { return false; }
    void clean() override {}
    void process(const std::shared_ptr<zvl::interfaces::frame_data>&) override {}
    void postprocess(const std::shared_ptr<zvl::interfaces::frame_data>&,
                     const std::shared_ptr<zvl::interfaces::frame_data>&) override
    {}

private:
    unsigned long m_id;
};

// Distinct ids for the benchmark's features: addresses of one array's bytes.
const char feature_tags[64] = {};

zvl::full_image_t small_image()
{
    zvl::bpc8_image_t image(zvl::make_color_plane(16), zvl::interfaces::pixel_format::rgba, zvl::image_format(2, 2));
    return zvl::full_image_t(image);
}

void wait_for_next(std::atomic<std::uint64_t>& counter, std::uint64_t seen)
{
    while (counter.load(std::memory_order_acquire) == seen)
        counter.wait(seen, std::memory_order_acquire);
}

void push_to_callback(benchmark::State& state)
{
    const auto features = static_cast<std::size_t>(state.range(0));
    const auto waiting = static_cast<std::size_t>(state.range(1));
    zvl::recognizer::impl engine(zvl::interfaces::recognizer_mode::asynchronous);
    engine.set_use_future_filter(false);
    std::set<unsigned long> ids;
    for (std::size_t i = 0; i < features; ++i) {
        auto feature = std::make_shared<noop_feature>(reinterpret_cast<unsigned long>(&feature_tags[i]));
        engine.add_feature(feature, {});
        ids.insert(feature->get_id());
    }
    engine.set_features(ids);

    std::atomic<std::uint64_t> processed{0};
    std::atomic<std::uint64_t> allocations_at_callback{0};
    auto callback = std::make_shared<zvl::recognizer::impl::frame_callback>([&](zvl::frame_data&) {
        allocations_at_callback.store(bench_support::allocation_count(), std::memory_order_relaxed);
        processed.fetch_add(1, std::memory_order_release);
        processed.notify_one();
    });
    engine.set_on_data_processed_callback(callback);

    const auto image = small_image();
    std::uint64_t allocations = 0;
    auto push_and_wait = [&] {
        zvl::frame_data frame;
        frame.add_full_img(image);
        const auto seen = processed.load(std::memory_order_acquire);
        const auto before = bench_support::allocation_count();
        engine.push_frame_data(frame);
        wait_for_next(processed, seen);
        allocations += allocations_at_callback.load(std::memory_order_relaxed) - before;
    };
    // Warm up: the first frames fill the buffers' slots and the chain's
    // graph.
    for (std::size_t i = 0; i < waiting + 4; ++i) {
        push_and_wait();
        if (i >= waiting) {
            zvl::frame_data out;
            while (!engine.pop_frame_data(out)) {
            }
        }
    }
    allocations = 0;
    for (auto _ : state) {
        push_and_wait();
        // Keep the same number of frames waiting in the output buffer.
        zvl::frame_data out;
        while (!engine.pop_frame_data(out)) {
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs_per_frame"] = double(allocations) / double(state.iterations());
}

void pool_hand_off(benchmark::State& state)
{
    auto& queue = zvl::gcd_scheduler::instance();
    std::atomic<std::uint64_t> done{0};
    for (auto _ : state) {
        const auto seen = done.load(std::memory_order_acquire);
        zvl::async::spawn(static_cast<zvl::i_task_scheduler&>(queue), [&] {
            done.fetch_add(1, std::memory_order_release);
            done.notify_one();
        });
        wait_for_next(done, seen);
    }
    queue.wait_idle();
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(push_to_callback)->ArgsProduct({{1, 10, 57}, {0, 2}})->UseRealTime();
BENCHMARK(pool_hand_off)->UseRealTime();
