// Per-frame cost of carrying face analysis into the scene. The braces
// animation's step on a 1280 x 720 NV12 frame against the OpenCV calls it
// cannot avoid (the mask's warp, threshold and contour search); the
// action-units and triggers updaters against a bare walk of the same scene.
// Reports heap allocations per frame after warm-up.

#define BENCH_SUPPORT_COUNTER_ONLY
#include "../counting_allocator.hpp"

#include "scene_test_components.hpp"
#include "scene_test_support.hpp"

#include <zvl/interfaces/face.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/scene/internal/animation/pma_braces.hpp>
#include <zvl/scene/internal/entity/entity_walk.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/assets_builder.hpp>
#include <zvl/scene/internal/updaters/updaters.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/head_model_tables.hpp>
#include <zvl/types/planar_image.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include "null_gpu.hpp"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

using namespace zvl;

// Times per-frame face work on synthetic input. The braces benchmark builds one frame from a flat
// NV12 image, a face and a lips mask and animates it repeatedly; the OpenCV benchmark takes only
// the same mask. The updaters benchmark and the bare walk each construct their own updaters_scene,
// so both see the same tree. Scenes and events are set up before timing, and the animating and
// updating benchmarks run warm-up frames before they read the allocation count, which keeps
// first-frame allocations out of the counter.
constexpr std::uint32_t k_width = 1280;
// The mask placement, the landmarks and the reference's warp matrix hold numbers worked out for
// 1280 x 720, so a new frame size has to be carried into lips_mask, mouth_face and to_frame as
// well.
constexpr std::uint32_t k_height = 720;
// Must stay above 190: updaters_scene puts its trackers on entities 150 and 190, and a smaller
// count would drop one without an error.
constexpr int k_entities = 200;
constexpr int k_warm_up_frames = 10;

full_image_t nv12_frame()
{
    auto* y = new std::uint8_t[std::size_t{k_width} * k_height];
    // Chroma has half as many rows as luma, each with k_width bytes of interleaved U and V: 1280 *
    // 720 / 2 = 460800 bytes. Both planes therefore share one stride.
    auto* uv = new std::uint8_t[std::size_t{k_width} * k_height / 2];
    std::fill_n(y, std::size_t{k_width} * k_height, std::uint8_t{180});
    std::fill_n(uv, std::size_t{k_width} * k_height / 2, std::uint8_t{128});
    // The planes come from new[], so the deleter has to use delete[]; it is passed once for each
    // plane.
    auto release = [](std::uint8_t* p) { delete[] p; };
    return full_image_t::create_nv12(y, k_width, uv, k_width, k_width, k_height, color_std::bt709, color_range::full,
                                     camera_orientation::deg_0, false, release, release);
}

// Two lips around the mouth line x = 640, from 66 at y = 420 up to 62 at
// y = 300, in a 256 x 256 mask that covers the frame's 512 x 512 centre.
byte_mask lips_mask()
{
    byte_mask m;
    m.width = 256;
    m.height = 256;
    m.mask.assign(256 * 256, 0);
    // The whole frame is given twice, here in frame pixels and below in mask pixels. The widths
    // give the scale, 1280 / 640 = 2, and the second origin gives the offset: the frame starts 192
    // mask pixels left of the mask and 52 above it, so mask (0, 0) is frame (384, 104).
    const pixel_rect roi{-640, -360, 1280, 720};
    // Mask pixel (x, y) is frame pixel (384 + 2x, 104 + 2y).
    m.transformation = transformation(roi, pixel_rect{-192, -52, 640, 360}, transformation::deg_0, false, false);
    // Both corners are inclusive, hence the + 1: columns 96 to 160 fill 65 bytes of a row.
    auto paint = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y <= y1; ++y)
            std::fill_n(m.mask.begin() + y * 256 + x0, x1 - x0 + 1, std::uint8_t{255});
    };
    // This bar lands on frame columns 576 to 704 and rows 284 to 324, the next one on rows 384 to
    // 424, so landmark 62 at y = 300 and landmark 66 at y = 420 each fall inside a bar.
    paint(96, 90, 160, 110);
    paint(96, 140, 160, 160);
    return m;
}

face_data mouth_face()
{
    face_data face;
    face.detected = 1;
    face.vertices.assign(features::base_shape.begin(), features::base_shape.end());
    // Holds 68 points as x, y pairs, so point 66 goes to elements 132 and 133. Points that are not
    // set below stay at (0, 0).
    face.landmarks.assign(136, 0.f);
    auto set = [&](std::size_t i, float x, float y) {
        face.landmarks[2 * i] = x;
        face.landmarks[2 * i + 1] = y;
    };
    set(39, 700.f, 250.f);
    set(42, 580.f, 250.f);
    set(62, 640.f, 300.f);
    set(66, 640.f, 420.f);
    face.camera_position.projection = {1.5f, 0, 0, 0, 0, 2.f, 0, 0, 0, 0, -1.1f, -1.f, 0, 0, -21.f, 0};
    face.camera_position.model_view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -500.f, 1};
    return face;
}

void braces_frame(frame_data& frame)
{
    frame.add_event(make_event<full_image_t>(nv12_frame()));
    auto result = make_event<zor_recognition_result>();
    result->faces = {mouth_face()};
    frame.add_event(std::move(result));
    auto teeth = make_event<teeth_mask_event>();
    // Assigns only the byte_mask part of the event; other members keep what make_event gave them.
    static_cast<byte_mask&>(*teeth) = lips_mask();
    frame.add_event(std::move(teeth));
}

void braces_animate_1280x720_nv12(benchmark::State& state)
{
    test::scene_harness h;
    h.engine().set_gpu_factory(
        [](const fxr_render_engine::gpu_request&) { return std::make_unique<test::null_gpu>(); });
    auto head = h.create_entity("head");
    auto tracker = interfaces::face_tracker::create();
    tracker->set_face(std::make_shared<test::indexed_face>(0));
    head->add_component(tracker->as_component());
    h.owner->get_root()->add_child(head);
    auto teeth = h.create_entity("teeth");
    head->add_child(teeth);
    pma_braces braces(*h.owner);
    h.build_drawing_nothing();
    frame_data frame;
    braces_frame(frame);
    for (int i = 0; i < k_warm_up_frames; ++i)
        braces.animate(*teeth, *h.owner, frame, 0);
    // Taken after the warm-up and subtracted below, so 3000 allocations over 1000 iterations
    // report as 3 per frame.
    const std::uint64_t before = bench_support::allocation_count();
    for (auto _ : state)
        braces.animate(*teeth, *h.owner, frame, 0);
    state.counters["allocs_per_frame"] =
        static_cast<double>(bench_support::allocation_count() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(braces_animate_1280x720_nv12)->Unit(benchmark::kMicrosecond);

void opencv_warp_threshold_contours_1280x720(benchmark::State& state)
{
    const byte_mask mask = lips_mask();
    // A header over the mask's own bytes, without a copy, so mask must outlive it. The const_cast
    // only satisfies the constructor; warpAffine reads its source and writes to warped.
    const cv::Mat source(256, 256, CV_8UC1, const_cast<std::uint8_t*>(mask.mask.data()));
    // The forward map from mask to frame, the same placement as in lips_mask: (96, 90) goes to (2
    // * 96 + 384, 2 * 90 + 104) = (576, 284).
    const cv::Matx23d to_frame(2, 0, 384, 0, 2, 104);
    // Kept outside the loop so that later iterations reuse the frame-sized buffer instead of
    // paying for a new one.
    cv::Mat warped;
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    for (auto _ : state) {
        cv::warpAffine(source, warped, to_frame, cv::Size(k_width, k_height), cv::INTER_LINEAR);
        // Linear interpolation leaves gray values along the bar edges; this makes them 0 or 255
        // again before the contour search.
        cv::threshold(warped, warped, 127, 255, cv::THRESH_BINARY);
        cv::findContours(warped, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_NONE);
        benchmark::DoNotOptimize(contours.data());
    }
}
BENCHMARK(opencv_warp_threshold_contours_1280x720)->Unit(benchmark::kMicrosecond);

// A scene of k_entities with face trackers on two of them and the
// action-units list bound.
struct updaters_scene {
    updaters_scene()
    {
        h.engine().set_gpu_factory(
            [](const fxr_render_engine::gpu_request&) { return std::make_unique<test::null_gpu>(); });
        auto parent = h.owner->get_root();
        // Every fourth entity hangs from the root and the next three nest under one another, which
        // makes 50 chains four deep. Entities 150 and 190 both have remainder 2, so the trackers
        // sit on the third level.
        for (int i = 0; i < k_entities; ++i) {
            auto e = h.create_entity("e");
            if (i == 150 || i == 190)
                e->add_component(interfaces::face_tracker::create()->as_component());
            (i % 4 == 0 ? h.owner->get_root() : parent)->add_child(e);
            parent = e;
        }
        params_list_description units;
        units.name = "zvl_AU";
        units.is_array = true;
        units.array_size = 13;
        auto& builder = h.engine().get_assets_builder().get_backend_context().get_parameters_builder();
        h.owner->action_units().list = static_cast<std::int32_t>(builder.add_params_list(units));
        h.owner->action_units().indices.resize(51);
        // Maps the units in reverse, 0 to 50 and 50 to 0, so that no lookup but the middle one,
        // 25, is an identity.
        for (std::int32_t i = 0; i < 51; ++i)
            h.owner->action_units().indices[static_cast<std::size_t>(i)] = 50 - i;
        h.build_drawing_nothing();
        frame.add_event(make_event<action_units_data>(
            std::vector<interfaces::action_units>{{0.f, 0.f, 0.f, std::vector<float>(51, 0.25f)}}));
        frame.add_event(make_event<smile_event>(true));
        frame.add_event(make_event<brows_raised_event>(true));
        frame.add_event(make_event<eye_state>(true, false));
    }

    test::scene_harness h;
    frame_data frame;
};

void action_units_and_triggers_updaters(benchmark::State& state)
{
    updaters_scene s;
    action_units_updater units;
    triggers_updater triggers;
    const quat rotation{0.f, 0.f, 0.f, 1.f};
    // The frame is the same object throughout, so the timed updates get the same events the
    // warm-up did.
    for (int i = 0; i < k_warm_up_frames; ++i) {
        units.update(*s.h.owner, s.frame, 0, rotation);
        triggers.update(*s.h.owner, s.frame, 0, rotation);
    }
    const std::uint64_t before = bench_support::allocation_count();
    for (auto _ : state) {
        units.update(*s.h.owner, s.frame, 0, rotation);
        triggers.update(*s.h.owner, s.frame, 0, rotation);
    }
    state.counters["allocs_per_frame"] =
        static_cast<double>(bench_support::allocation_count() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(action_units_and_triggers_updaters);

void bare_walk_of_the_same_scene(benchmark::State& state)
{
    updaters_scene s;
    const std::uint64_t before = bench_support::allocation_count();
    for (auto _ : state) {
        int trackers = 0;
        // Includes one component lookup per entity, and the count goes to DoNotOptimize so the
        // walk cannot be discarded.
        for_each_descendant(*s.h.owner->root(), [&](entity& e) {
            trackers += e.component(interfaces::component_type::face_tracker) != nullptr ? 1 : 0;
        });
        benchmark::DoNotOptimize(trackers);
    }
    state.counters["allocs_per_frame"] =
        static_cast<double>(bench_support::allocation_count() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(bare_walk_of_the_same_scene);

} // namespace
