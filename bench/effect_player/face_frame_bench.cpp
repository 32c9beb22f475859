// A whole face frame through the player at 1280 x 720: the example face
// effect (face mesh, beauty morph, text, script) with one external face,
// the astronaut photograph's 68 landmarks scaled onto the frame, pushed and
// drawn until the draw shows that frame and llvmpipe has finished it.
// Against: the same player drawing the end-to-end effect with no face.
// Reported: wall-clock time per frame (recognition and llvmpipe run on
// threads of their own) and heap allocations per frame after warm-up.

#define BENCH_SUPPORT_COUNTER_ONLY
#include "../counting_allocator.hpp"
#include "offscreen_player.hpp"

#include <zvl/interfaces/effect_manager.hpp>
#include <zvl/interfaces/effect_player_listeners.hpp>
#include <zvl/test_support/face_landmarks.hpp>
#include <zvl/test_support/gl_context.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/utils/utility_manager.hpp>

#include <zvl/fxr/gl/gl_functions.hpp>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace zvl;

constexpr std::int32_t k_width = 1280;
constexpr std::int32_t k_height = 720;
constexpr int k_warm_up_frames = 30;

// The photograph's landmarks, its square fitted to the frame's height and
// centred across.
std::vector<float> astronaut_landmarks()
{
    const std::filesystem::path file = std::filesystem::path(ZVL_EXAMPLES_DIR) / "data" / "astronaut.json";
    std::ifstream in(file);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    const nlohmann::json photo = nlohmann::json::parse(in);
    const float side = photo.at("height").get<float>();
    const float scale = static_cast<float>(k_height) / side;
    const float left = (static_cast<float>(k_width) - scale * photo.at("width").get<float>()) / 2.0f;
    std::vector<float> landmarks;
    for (const auto& point : photo.at("landmarks")) {
        landmarks.push_back(left + scale * point.at(0).get<float>());
        landmarks.push_back(scale * point.at(1).get<float>());
    }
    return landmarks;
}

struct face_count final : interfaces::face_number_listener {
    void on_face_number_changed(std::int32_t count) override { faces.store(count); }
    std::atomic<std::int32_t> faces{0};
};

// A player showing an effect at 1280 x 720 into an offscreen target.
struct frame_player : bench::offscreen_player {
    explicit frame_player(const std::filesystem::path& effect)
        : offscreen_player(k_width, k_height)
    {
        player->effect_manager()->load(effect.string());
    }

    // One frame: pushed with the faces, drawn once the draw shows it, and
    // finished by llvmpipe.
    void frame(const std::vector<interfaces::external_face>& faces)
    {
        auto data = std::make_shared<frame_data>();
        data->add_full_img(full_image_t::create_bpc8(pixels.data(), k_width * 4, k_width, k_height,
                                                     pixel_buffer_format::bpc8_rgba, camera_orientation::deg_0, false,
                                                     [](std::uint8_t*) {}));
        if (!faces.empty())
            data->add_external_faces(0, faces);
        player->push_frame_data(data);
        std::int64_t now;
        while ((now = player->draw()) <= drawn) {
        }
        drawn = now;
        gl::glFinish();
    }

    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(std::size_t(k_width) * k_height * 4, 0x60);
    std::int64_t drawn = -1;
};

void run_frames(benchmark::State& state, const std::filesystem::path& effect, bool with_face)
{
    frame_player fixture(effect);
    std::vector<interfaces::external_face> faces;
    if (with_face)
        faces.push_back(test::external_face_of(astronaut_landmarks()));
    auto counter = std::make_shared<face_count>();
    fixture.player->add_face_number_listener(counter);
    // Warm-up: the effect loads, programs link, the tracker settles, pools
    // fill.
    for (int i = 0; i < k_warm_up_frames; ++i)
        fixture.frame(faces);
    fixture.player->remove_face_number_listener(counter);
    if (counter->faces.load() != (with_face ? 1 : 0)) {
        state.SkipWithError(with_face ? "the face was not tracked" : "a face was tracked");
        return;
    }

    const std::uint64_t before = bench_support::allocation_count();
    for (auto _ : state)
        fixture.frame(faces);
    state.counters["allocations_per_frame"] = benchmark::Counter(
        static_cast<double>(bench_support::allocation_count() - before), benchmark::Counter::kAvgIterations);
}

void face_effect_frame_720p(benchmark::State& state)
{
    run_frames(state, std::filesystem::path(ZVL_EXAMPLES_DIR) / "effects" / "face", true);
}
BENCHMARK(face_effect_frame_720p)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the end-to-end effect, no face.
void faceless_e2e_frame_720p(benchmark::State& state)
{
    run_frames(state, std::filesystem::path(ZVL_E2E_DATA_DIR) / "e2e_effect", false);
}
BENCHMARK(faceless_e2e_frame_720p)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
