// Offline processing against the realtime road it replaces. Each pair runs
// in one program so both sides see the same machine load:
// - a 1280 x 720 frame through the end-to-end effect with the face tracker:
//   three recognition passes and a draw into host memory, against a push,
//   a draw and read_pixels of the same frame;
// - one recognition pass without features (push, wait, take), against a
//   bare recognizer push and its processed-frame callback;
// - the rgba -> bgra conversion of a 1080p drawn frame (the effect answers
//   from memory), against libyuv's ARGBToABGR of the same bytes. The
//   conversion's cost is the bgra draw less the rgba draw.
// Wall-clock times: recognition and llvmpipe run on threads of their own.

#include "fake_effect_context.hpp"
#include "offscreen_player.hpp"

#include "zvl/effect_player/effect_player.hpp"

#include <zvl/interfaces/effect_manager.hpp>
#include <zvl/interfaces/effect_player.hpp>
#include <zvl/recognizer/recognizer.hpp>
#include <zvl/test_support/gl_context.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/utils/utility_manager.hpp>

#include <zvl/fxr/gl/gl_functions.hpp>

#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using namespace zvl;
using pf = interfaces::pixel_format;

constexpr std::int32_t k_width = 1280;
constexpr std::int32_t k_height = 720;

full_image_t rgba_frame(std::vector<std::uint8_t>& pixels, std::int32_t width, std::int32_t height)
{
    return full_image_t::create_bpc8(pixels.data(), width * 4, static_cast<std::uint32_t>(width),
                                     static_cast<std::uint32_t>(height), pixel_buffer_format::bpc8_rgba,
                                     camera_orientation::deg_0, false, [](std::uint8_t*) {});
}

// A player showing the end-to-end effect at 1280 x 720 into an offscreen
// target, with the face tracker on when asked.
struct e2e_player : bench::offscreen_player {
    explicit e2e_player(bool face_tracker)
        : offscreen_player(k_width, k_height)
    {
        player->effect_manager()->load((std::filesystem::path(ZVL_E2E_DATA_DIR) / "e2e_effect").string());
        const full_image_t image = rgba_frame(pixels, k_width, k_height);
        // Warm-up: the effect loads, programs link, pools fill.
        for (int i = 0; i < 10; ++i) {
            player->push_frame(image);
            player->draw();
        }
        gl::glFinish();
        if (face_tracker)
            player->recognizer_engine().set_features(
                {static_cast<unsigned long>(interfaces::recognizer::get_feature_id(interfaces::feature_id::zor))});
        else
            player->recognizer_engine().set_features({});
    }

    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(std::size_t(k_width) * k_height * 4, 0x60);
};

void offline_road_720p(benchmark::State& state)
{
    e2e_player fixture(true);
    auto& player = *fixture.player;
    const full_image_t image = rgba_frame(fixture.pixels, k_width, k_height);
    player.start_video_processing(k_width, k_height, camera_orientation::deg_0, false, true);
    data_t out(
        new std::uint8_t[fixture.pixels.size()], [](std::uint8_t* p) { delete[] p; }, fixture.pixels.size());
    std::uint64_t timestamp = 0;
    for (auto _ : state) {
        auto processed = player.process_video_frame(image, 3);
        timestamp += 33'333'333;
        out = player.draw_video_frame(processed, timestamp, pf::rgba, std::move(out));
        benchmark::DoNotOptimize(out.data);
    }
    player.stop_video_processing(false);
}
BENCHMARK(offline_road_720p)->Unit(benchmark::kMillisecond)->UseRealTime();

void realtime_road_720p(benchmark::State& state)
{
    e2e_player fixture(true);
    auto& player = *fixture.player;
    const full_image_t image = rgba_frame(fixture.pixels, k_width, k_height);
    std::int64_t drawn = player.draw();
    for (auto _ : state) {
        player.push_frame(image);
        // The frame counts once the draw shows it.
        std::int64_t now;
        while ((now = player.draw()) <= drawn) {
        }
        drawn = now;
        auto pixels = player.read_pixels();
        benchmark::DoNotOptimize(pixels.data.data);
    }
}
BENCHMARK(realtime_road_720p)->Unit(benchmark::kMillisecond)->UseRealTime();

void offline_pass_without_features(benchmark::State& state)
{
    e2e_player fixture(false);
    auto& player = *fixture.player;
    const full_image_t image = rgba_frame(fixture.pixels, k_width, k_height);
    player.start_video_processing(k_width, k_height, camera_orientation::deg_0, false, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(player.process_video_frame(image, 1));
    player.stop_video_processing(false);
}
BENCHMARK(offline_pass_without_features)->Unit(benchmark::kMicrosecond)->UseRealTime();

void recognizer_push_to_callback(benchmark::State& state)
{
    recognizer::impl engine(interfaces::recognizer_mode::asynchronous);
    engine.set_use_future_filter(false);
    engine.set_features({});
    std::atomic<std::uint64_t> processed{0};
    auto callback = std::make_shared<recognizer::impl::frame_callback>([&](frame_data&) {
        processed.fetch_add(1, std::memory_order_release);
        processed.notify_one();
    });
    engine.set_on_data_processed_callback(callback);
    std::vector<std::uint8_t> pixels(std::size_t(k_width) * k_height * 4, 0x60);
    const full_image_t image = rgba_frame(pixels, k_width, k_height);
    engine.set_state(recognizer_state::running);
    for (auto _ : state) {
        frame_data frame;
        frame.add_full_img(image);
        const auto seen = processed.load(std::memory_order_acquire);
        engine.push_frame_data(frame);
        while (processed.load(std::memory_order_acquire) == seen)
            processed.wait(seen, std::memory_order_acquire);
        frame_data out;
        while (!engine.pop_frame_data(out)) {
        }
    }
}
BENCHMARK(recognizer_push_to_callback)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A 1080p frame the fake effect writes as rgba, taken as `format`.
void draw_1080p_as(benchmark::State& state, pf format)
{
    constexpr std::int32_t width = 1920, height = 1080;
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "zvl_offline_bench";
    std::filesystem::create_directories(root);
    auto utilities = utility_manager::initialize({root.string()}, severity_level::warning);
    test::fake_world world;
    world.video_answer = static_cast<std::int32_t>(pf::rgba);
    effect_player_configuration configuration(width, height);
    configuration.set_audio_enabled(false);
    auto player = std::make_shared<effect_player>(configuration, world.factory());
    player->surface_created(width, height);
    // The surface makes the empty (fake) effect current.
    player->draw();
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4, 0x60);
    auto frame = std::make_shared<frame_data>();
    frame->add_event(make_event<full_image_t>(rgba_frame(pixels, width, height)));
    player->start_video_processing(width, height, camera_orientation::deg_0, false, true);
    data_t out(
        new std::uint8_t[pixels.size()], [](std::uint8_t* p) { delete[] p; }, pixels.size());
    std::uint64_t timestamp = 0;
    for (auto _ : state) {
        out = player->draw_video_frame(frame, ++timestamp, format, std::move(out));
        benchmark::DoNotOptimize(out.data);
        world.clear();
    }
    player->stop_video_processing(false);
    player->surface_destroyed();
    player.reset();
    std::filesystem::remove_all(root);
}
BENCHMARK_CAPTURE(draw_1080p_as, rgba, pf::rgba)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(draw_1080p_as, bgra, pf::bgra)->Unit(benchmark::kMicrosecond);

void libyuv_argb_to_abgr_1080p(benchmark::State& state)
{
    constexpr int width = 1920, height = 1080;
    std::vector<std::uint8_t> in(std::size_t(width) * height * 4, 0x60), out(in.size());
    for (auto _ : state) {
        libyuv::ARGBToABGR(in.data(), width * 4, out.data(), width * 4, width, height);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(libyuv_argb_to_abgr_1080p)->Unit(benchmark::kMicrosecond);

} // namespace
