// One scene frame (update and draw) of 200 entities, two of them following
// faces, over a back end that does nothing, against the bare work it
// cannot avoid: a world-matrix product and a uniform write per entity.
// Reports the mean and the 99th percentile frame time and the heap
// allocations per frame after warm-up.

#include "../counting_allocator.hpp"

#include "scene_test_components.hpp"
#include "scene_test_support.hpp"

#include <zvl/interfaces/face.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/interfaces/layer.hpp>
#include <zvl/interfaces/render_list.hpp>
#include <zvl/scene/internal/components/transformation.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include "null_gpu.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using namespace zvl;

constexpr int k_entities = 200;
constexpr int k_warm_up_frames = 10;

// Builds a face with a valid perspective camera, so that the entities following it get usable
// matrices.
face_data bench_tracked_face()
{
    face_data face;
    face.detected = 1;
    // Column-major perspective: p[10] and p[14] correspond to a near plane at 10 and a far plane
    // at 210, as -220/200 = -1.1 and -2*210*10/200 = -21. The ratio p[5]/p[0] is 4/3, the aspect
    // of the 64 by 48 camera image.
    mat4& p = face.camera_position.projection;
    p[0] = 1.5f;
    p[5] = 2.f;
    p[10] = -1.1f;
    p[11] = -1.f;
    p[14] = -21.f;
    face.camera_position.model_view = components::identity_matrix;
    // Moves the face 50 units down the negative z axis, between the near and far planes.
    face.camera_position.model_view[14] = -50.f;
    face.ears_latents = {0.3f, 0.1f, 0.2f};
    return face;
}

// The frame timings of one run, reported as counters.
class frame_times {
public:
    // Reserving here keeps push_back in measure from allocating, which would otherwise show up in
    // the allocation count of the measured frames.
    explicit frame_times(std::size_t capacity) { m_times.reserve(capacity); }

    template <class F>
    void measure(F&& frame)
    {
        const auto start = std::chrono::steady_clock::now();
        frame();
        const auto end = std::chrono::steady_clock::now();
        // Once the reserved space is full, further frames still run but their times are not kept,
        // so the vector does not grow.
        if (m_times.size() < m_times.capacity())
            m_times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }

    // Call it after the timing loop, when the iteration count is final. It sorts the samples in
    // place, so their frame order is lost.
    void report(benchmark::State& state, std::uint64_t allocations)
    {
        if (m_times.empty())
            return;
        double sum = 0;
        for (double t : m_times)
            sum += t;
        std::sort(m_times.begin(), m_times.end());
        state.counters["mean_us"] = sum / static_cast<double>(m_times.size());
        // With 1000 samples this picks index 990 of the sorted times; with a single sample it
        // picks index 0.
        state.counters["p99_us"] = m_times[std::min(m_times.size() - 1, m_times.size() * 99 / 100)];
        state.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    }

private:
    std::vector<double> m_times;
};

void scene_frame(benchmark::State& state)
{
    test::scene_harness h;
    // The factory is set before h.build(), so the build gets the back end that does nothing.
    h.engine().set_gpu_factory(
        [](const fxr_render_engine::gpu_request&) { return std::make_unique<test::null_gpu>(); });
    auto layer = interfaces::layer::create("layer");
    auto list = interfaces::render_list::create("list");
    list->add_task(layer, h.assets->create_render_target("target"), std::nullopt);
    h.owner->set_render_list(list);
    auto parent = h.owner->get_root();
    for (int i = 0; i < k_entities; ++i) {
        auto e = h.create_entity("e");
        e->add_into_layer(layer);
        // Entities 0 and 1 follow the faces with those indices, which is why the recognition
        // result below carries two faces.
        if (i < 2) {
            auto tracker = interfaces::face_tracker::create();
            tracker->set_face(std::make_shared<test::indexed_face>(i));
            e->add_component(tracker->as_component());
        }
        // Chains of four, so parents feed their children's world matrices.
        (i % 4 == 0 ? h.owner->get_root() : parent)->add_child(e);
        // The next entity hangs under this one unless its index is a multiple of four: 1, 2 and 3
        // descend from 0, and 4 starts again at the root, giving 50 chains.
        parent = e;
    }
    h.build();

    frame_data frame;
    frame.add_event(make_event<full_image_t>(test::camera_image(64, 48)));
    auto result = make_event<zor_recognition_result>();
    result->faces = {bench_tracked_face(), bench_tracked_face()};
    result->full_roi = {0, 0, 64, 48};
    frame.add_event(std::move(result));

    const quat rotation{0.f, 0.f, 0.f, 1.f};
    // These frames run before the counter is read, so buffers that grow on first use are not
    // charged to the measured frames.
    for (int i = 0; i < k_warm_up_frames; ++i) {
        h.owner->update(frame, i, rotation);
        h.owner->draw();
    }
    // Constructed before the counter is read, as its reserve of 1,048,576 doubles is itself an
    // allocation.
    frame_times times(1 << 20);
    const std::uint64_t before = bench_support::allocation_count();
    for (auto _ : state)
        times.measure([&] {
            h.owner->update(frame, 0, rotation);
            h.owner->draw();
        });
    // The difference is taken before the body of report runs, so allocations made for the counters
    // themselves stay out of it.
    times.report(state, bench_support::allocation_count() - before);
}
BENCHMARK(scene_frame);

void bare_matrices_and_uniforms(benchmark::State& state)
{
    test::scene_harness h;
    h.engine().set_gpu_factory(
        [](const fxr_render_engine::gpu_request&) { return std::make_unique<test::null_gpu>(); });
    for (int i = 0; i < k_entities; ++i)
        h.create_entity("e");
    h.owner->set_render_list(interfaces::render_list::create("list"));
    h.build();
    const std::uint64_t list = h.owner->params_list("zvl_MV_");
    // Identity locals keep every product an identity, so the values cannot grow or decay over many
    // iterations.
    std::vector<mat4> locals(k_entities, components::identity_matrix);
    std::vector<mat4> worlds(k_entities);
    frame_times times(1 << 20);
    const std::uint64_t before = bench_support::allocation_count();
    for (auto _ : state)
        times.measure([&] {
            for (int i = 0; i < k_entities; ++i) {
                // Each product needs the previous one, which makes a single chain of 200 instead
                // of the scene's chains of four.
                worlds[i] = components::multiply(i == 0 ? components::identity_matrix : worlds[i - 1], locals[i]);
                h.engine().set_parameter(list, static_cast<std::uint32_t>(i), worlds[i].data());
            }
            benchmark::DoNotOptimize(worlds.data());
        });
    times.report(state, bench_support::allocation_count() - before);
}
BENCHMARK(bare_matrices_and_uniforms);

} // namespace
