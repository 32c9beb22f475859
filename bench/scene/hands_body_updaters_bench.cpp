// The hands and body updaters per frame over 10 skeleton-tracked hands
// (each uploading its joints) and 10 tracked bodies, against the transform
// updater over the same 20 entities. Each reports the heap allocations per
// frame, which must stay 0.

// The scene frame benchmark of this program replaces operator new.
#define BENCH_SUPPORT_COUNTER_ONLY
#include "../counting_allocator.hpp"

#include <zvl/interfaces/body_tracker.hpp>
#include <zvl/interfaces/hand_tracker.hpp>
#include <zvl/scene/internal/assets/hand.hpp>
#include <zvl/scene/internal/entity/entity.hpp>
#include <zvl/scene/internal/updaters/updaters.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>

#include "bench_scene.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using zvl::bench::bench_scene;

// Measures updaters on a scene that tracked_fixture fills once with tracker entities and one frame
// of events. Each benchmark builds its own fixture and passes a single frame's work to run, which
// calls it once untimed, then times it and counts allocations. The same frame is replayed
// throughout, so no event is created inside the timed loop.
constexpr int k_entities = 10;

struct tracked_fixture {
    bench_scene scene;
    zvl::frame_data frame;

    // Meshes, hands and trackers are all in place before scene.build(); the events are added to
    // the frame after it. Each round adds one hand and one body entity, and the index keeps their
    // names distinct.
    tracked_fixture()
    {
        for (int i = 0; i < k_entities; ++i) {
            const std::string index = std::to_string(i);
            auto mesh = scene.assets->create_static_mesh("hand mesh " + index);
            scene.assets->upload_mesh_data(mesh, "$builtin$meshes/hand_skelet");
            auto hand = std::make_shared<zvl::assets::hand>("hand " + index);
            hand->set_mesh(mesh);
            auto hand_tracker = zvl::interfaces::hand_tracker::create();
            hand_tracker->set_hand(hand);
            add("hand " + index, hand_tracker->as_component());
            add("body " + index, zvl::interfaces::body_tracker::create()->as_component());
        }
        scene.build();

        zvl::bench::add_black_camera_image(frame);
        frame.add_event(zvl::make_event<zvl::hand_skelet_result>());
        frame.add_event(zvl::make_event<zvl::hand_gestures_event>(zvl::gestures_t{3}));
        auto poses = zvl::make_event<zvl::pose_estimation_event>();
        poses->bodies.emplace_back();
        // Room for 39 points of three floats, 117 values. The event carries a single body,
        // although ten entities have body trackers.
        poses->bodies[0].landmarks.assign(39 * 3, 0.5f);
        frame.add_event(std::move(poses));
    }

    void add(const std::string& name, const std::shared_ptr<zvl::interfaces::component>& tracker)
    {
        auto e = scene.owner.create_entity(name);
        e->add_component(tracker);
        scene.owner.get_root()->add_child(e);
    }
};

template <class Run>
void run(benchmark::State& state, Run&& once)
{
    // The untimed first call takes the allocations of a first frame, so the counter shows only
    // what later frames allocate.
    once();
    const std::uint64_t before = bench_support::allocation_count();
    for (auto _ : state)
        once();
    state.counters["allocations_per_frame"] =
        static_cast<double>(bench_support::allocation_count() - before) / static_cast<double>(state.iterations());
    // Each call covers the hand and the body entities, 2 * 10 = 20 items, so 100 iterations count
    // as 2000.
    state.SetItemsProcessed(state.iterations() * 2 * k_entities);
}

void hands_and_body_updaters(benchmark::State& state)
{
    tracked_fixture f;
    zvl::hands_updater hands;
    zvl::body_updater bodies;
    // Both updaters run in one call, so the allocation counter gives their sum and does not tell
    // which one allocated.
    run(state, [&] {
        hands.update(f.scene.owner, f.frame, 0, {0, 0, 0, 1});
        bodies.update(f.scene.owner, f.frame, 0, {0, 0, 0, 1});
    });
}

void transform_updater_reference(benchmark::State& state)
{
    tracked_fixture f;
    zvl::xform_updater transforms;
    run(state, [&] { transforms.update(f.scene.owner, f.frame, 0, {0, 0, 0, 1}); });
}

BENCHMARK(hands_and_body_updaters);
BENCHMARK(transform_updater_reference);

} // namespace
