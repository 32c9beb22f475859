// The effect context's per-frame work: the recognizer feature update over a
// large scene against a bare loop over the same entities and images, and
// the context's drain and draw of the empty effect against the scene's own
// update and draw.

#include "../counting_allocator.hpp"
#include "effect_services.hpp"
#include "null_gpu.hpp"

#include <zvl/effect_player/internal/effect/recognizer_features.hpp>
#include <zvl/interfaces/entity.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/interfaces/image.hpp>
#include <zvl/interfaces/segmentation_mask.hpp>
#include <zvl/scene/asset_manager.hpp>
#include <zvl/scene/scene.hpp>
#include <zvl/types/frame_data.hpp>

#include <benchmark/benchmark.h>

#include <memory>
#include <set>
#include <vector>

namespace {

using namespace zvl;

constexpr int k_entities = 1000;
constexpr int k_images = 100;

// The running empty effect over a back end that does nothing.
struct running_effect : test::effect_services {
    std::unique_ptr<scene_effect_context> context;

    running_effect()
    {
        context = empty_effect_context({720, 1280}, {720, 1280});
        context->init();
        scene().render_engine().set_gpu_factory(
            [](const fxr_render_engine::gpu_request&) { return std::make_unique<test::null_gpu>(); });
        context->load("", "");
        context->activate(720, 1280, 720, 1280);
    }

    zvl::scene& scene() { return static_cast<zvl::scene&>(*context->scene()); }
};

// The empty effect grown to 1,000 entities (one in ten tracking a face, four
// children per node) and 100 active masks of every type the build has.
struct large_effect : running_effect {
    std::vector<std::shared_ptr<interfaces::entity>> entities;
    std::vector<std::shared_ptr<interfaces::image>> images;

    large_effect()
    {
        auto& s = scene();
        std::vector<std::shared_ptr<interfaces::entity>> parents{s.get_root()};
        for (int i = 0; i < k_entities; ++i) {
            auto e = s.create_entity("e" + std::to_string(i));
            if (i % 10 == 0)
                e->add_component(interfaces::face_tracker::create()->as_component());
            parents[static_cast<std::size_t>(i / 4)]->add_child(e);
            parents.push_back(e);
            entities.push_back(e);
        }
        for (int i = 0; i < k_images; ++i) {
            const std::string name = "m" + std::to_string(i);
            std::shared_ptr<interfaces::image> image;
            try {
                image =
                    s.assets()->create_segmentation_mask(name, static_cast<interfaces::segmentation_mask_type>(i % 22));
            } catch (const std::runtime_error&) {
                // A mask kind this build lacks: a hair mask stands in.
                image = s.assets()->create_segmentation_mask(name, interfaces::segmentation_mask_type::hair);
            }
            image->as_segmentation_mask()->set_active(true);
            images.push_back(image);
        }
        context->update_recognizer_features();
    }
};

void report_allocations(benchmark::State& state, std::uint64_t before)
{
    state.counters["allocs/call"] = benchmark::Counter(static_cast<double>(bench_support::allocation_count() - before) /
                                                       static_cast<double>(state.iterations()));
}

void recognizer_features_update(benchmark::State& state)
{
    large_effect effect;
    const auto before = bench_support::allocation_count();
    for (auto _ : state)
        effect.context->update_recognizer_features();
    report_allocations(state, before);
}
BENCHMARK(recognizer_features_update)->Unit(benchmark::kMicrosecond);

// The least any update must do: visit every entity and image once and
// build the set.
void recognizer_features_flat_loop(benchmark::State& state)
{
    large_effect effect;
    const auto before = bench_support::allocation_count();
    for (auto _ : state) {
        std::set<interfaces::feature_id> features;
        int faces = 0;
        for (const auto& e : effect.entities)
            faces += e->has_component(interfaces::component_type::face_tracker) ? 1 : 0;
        if (faces > 0)
            features.insert(interfaces::feature_id::zor);
        for (const auto& image : effect.images)
            if (auto feature = feature_of_mask(image->as_segmentation_mask()->get_mask_type()))
                features.insert(*feature);
        benchmark::DoNotOptimize(features);
    }
    report_allocations(state, before);
}
BENCHMARK(recognizer_features_flat_loop)->Unit(benchmark::kMicrosecond);

// One frame a call, 33.3 ms after the one before.
template <class Draw>
void time_frames(benchmark::State& state, Draw&& draw)
{
    frame_data frame;
    frame.timestamp = 0;
    const auto before = bench_support::allocation_count();
    for (auto _ : state) {
        frame.timestamp += 33'333;
        draw(frame);
    }
    report_allocations(state, before);
}

void empty_effect_frame_through_the_context(benchmark::State& state)
{
    running_effect effect;
    time_frames(state, [&effect](frame_data& frame) {
        effect.context->run_render_tasks();
        effect.context->draw(frame, 720, 1280);
    });
}
BENCHMARK(empty_effect_frame_through_the_context)->Unit(benchmark::kMicrosecond);

void empty_effect_frame_scene_only(benchmark::State& state)
{
    running_effect effect;
    time_frames(state, [&effect](frame_data& frame) {
        effect.scene().update(frame, frame.timestamp * 1000, {0.f, 0.f, 0.f, 1.f});
        effect.scene().draw();
    });
}
BENCHMARK(empty_effect_frame_scene_only)->Unit(benchmark::kMicrosecond);

} // namespace
