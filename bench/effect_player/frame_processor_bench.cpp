// One 1280 x 720 camera frame pushed into and popped out of a realtime
// frame processor (synchronous, no features) attached to a player, against
// the same frame pushed into and popped out of a synchronous recognizer
// engine directly: what the processor adds is its working copy of the
// input and its bookkeeping.

#include "zvl/effect_player/effect_player.hpp"

#include <zvl/interfaces/effect_player.hpp>
#include <zvl/interfaces/frame_processor.hpp>
#include <zvl/recognizer/recognizer.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/utils/utility_manager.hpp>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace zvl;

constexpr std::int32_t k_width = 1280;
constexpr std::int32_t k_height = 720;

// One grey input frame, reused by every iteration of both benchmarks. The image is built from a
// pointer into this object's own vector, so pixels must stay declared before image, and a copied
// camera would hold an image that still points at the first one's bytes.
struct camera {
    std::vector<std::uint8_t> pixels =
        std::vector<std::uint8_t>(static_cast<std::size_t>(k_width) * k_height * 4, 0x60);
    // Rows are tightly packed: 1280 * 4 = 5120 bytes each, 720 of them, 3,686,400 in all, the
    // exact size of the vector. The release callback does nothing because the vector owns the
    // memory.
    full_image_t image =
        full_image_t::create_bpc8(pixels.data(), k_width * 4, k_width, k_height, pixel_buffer_format::bpc8_rgba,
                                  camera_orientation::deg_0, false, [](std::uint8_t*) {});
};

void realtime_processor_push_and_pop(benchmark::State& state)
{
    // Declared first so that it is destroyed last, after the processor and the player.
    auto utilities = utility_manager::initialize({ZVL_BUILTIN_RESOURCES_DIR}, severity_level::warning);
    auto configuration = interfaces::effect_player_configuration::create(k_width, k_height);
    configuration->set_audio_enabled(false);
    auto player = interfaces::effect_player::create(configuration);
    auto processor_configuration = interfaces::processor_configuration::create();
    // The reference engine below gets the same setting; change both together or the two times stop
    // being comparable.
    processor_configuration->set_use_future_filter(false);
    auto processor = interfaces::frame_processor::create_realtime_processor(
        interfaces::realtime_processor_mode::synchronous, processor_configuration);
    player->set_frame_processor(processor);
    camera cam;
    for (auto _ : state) {
        auto frame = std::make_shared<frame_data>();
        frame->add_full_img(cam.image);
        processor->push(frame);
        auto result = processor->pop();
        if (result.status != 0)
            state.SkipWithError("the processor gave no frame");
        benchmark::DoNotOptimize(result.frame_data);
    }
    // Detached while both objects are still alive, since the local processor handle goes before
    // the player's.
    player->set_frame_processor(nullptr);
}
BENCHMARK(realtime_processor_push_and_pop)->Unit(benchmark::kMicrosecond);

void reference_recognizer_push_and_pop(benchmark::State& state)
{
    recognizer::impl engine(interfaces::recognizer_mode::synchronous);
    engine.set_use_future_filter(false);
    camera cam;
    for (auto _ : state) {
        auto frame = std::make_shared<frame_data>();
        frame->add_full_img(cam.image);
        engine.push_frame_data(*frame);
        // The engine fills a frame the caller supplies, so each iteration here makes two
        // frame_data objects, both inside the timed loop.
        auto processed = std::make_shared<frame_data>();
        if (!engine.pop_frame_data(*processed))
            state.SkipWithError("the recognizer gave no frame");
        benchmark::DoNotOptimize(processed);
    }
}
BENCHMARK(reference_recognizer_push_and_pop)->Unit(benchmark::kMicrosecond);

} // namespace
