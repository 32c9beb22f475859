// The nails and a retouching pass on in a player: frames pushed on one
// thread, drawn on another, processed by the recognizer's workers, over
// stand-in networks (nails: the red level; retouching: green paint).

#include "player_test_support.hpp"

#include <zvl/test_support/eventually.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/planar_image.hpp>
#include <zvl/types/shared_events.hpp>

#include <gtest/gtest.h>

#include <array>
#include <stop_token>
#include <mutex>
#include <string>
#include <thread>

namespace zvl {
namespace {

using interfaces::feature_id;
using rgb = std::array<std::uint8_t, 3>;

constexpr std::int32_t k_width = 64;
constexpr std::int32_t k_height = 48;

// Red on the left half (the nails), black on the right (the retouching).
full_image_t half_red_image()
{
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::size_t(k_width * k_height * 4), 0);
    for (std::int32_t y = 0; y < k_height; ++y)
        for (std::int32_t x = 0; x < k_width; ++x) {
            std::uint8_t* p = bytes->data() + 4 * (y * k_width + x);
            p[0] = x < k_width / 2 ? 255 : 0;
            p[3] = 255;
        }
    return full_image_t::create_bpc8(bytes->data(), k_width * 4, k_width, k_height, pixel_buffer_format::bpc8_rgba,
                                     camera_orientation::deg_0, false, [bytes](std::uint8_t*) {});
}

rgb pixel(const full_image_t& image, std::uint32_t x, std::uint32_t y)
{
    return std::get<bpc8_image_t>(image.image).rgb_pixel_at(x, y);
}

// What the processed frames showed at a nail pixel and inside the region.
struct processed_frames final : interfaces::frame_data_listener {
    void on_frame_data_processed(const std::shared_ptr<interfaces::frame_data>& given) override
    {
        const auto frame = library_frame(given, "test");
        const auto* image = frame->find_event<full_image_t>();
        std::lock_guard lock(mutex);
        ++count;
        if (!image || !frame->find_event<nails_segm_result>()) {
            ++incomplete;
            return;
        }
        nails.push_back(pixel(*image, 8, 24));
        region.push_back(pixel(*image, 48, 24));
    }
    void clear()
    {
        std::lock_guard lock(mutex);
        count = incomplete = 0;
        nails.clear();
        region.clear();
    }
    int processed()
    {
        std::lock_guard lock(mutex);
        return count;
    }

    std::mutex mutex;
    int count = 0;
    int incomplete = 0;
    std::vector<rgb> nails, region;
};

class image_features_in_player : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directory(folder.path() / "fx_a");
        utilities = utility_manager::initialize({folder.path().string(), ZVL_SOURCE_RESOURCES_DIR,
                                                 std::string(ZVL_TEST_MODELS_DIR) + "/nails_red",
                                                 std::string(ZVL_TEST_MODELS_DIR) + "/paint_green"},
                                                severity_level::warning);
        effect_player_configuration configuration(k_width, k_height);
        configuration.set_audio_enabled(false);
        player = std::make_shared<effect_player>(configuration, world.factory());
    }

    void TearDown() override
    {
        if (player) {
            player->surface_destroyed();
            player.reset();
        }
    }

    test::temp_folder folder;
    std::unique_ptr<utility_manager> utilities;
    test::fake_world world;
    std::shared_ptr<effect_player> player;
};

TEST_F(image_features_in_player, nails_and_retouching_both_reach_every_processed_frame)
{
    auto frames = std::make_shared<processed_frames>();
    player->add_frame_data_listener(frames);
    player->surface_created(k_width, k_height);
    player->effect_manager()->load("fx_a");
    ASSERT_NE(world.events.load(), nullptr);
    // Blue nails; one region (centre 48, 24, 8 x 8 in the 64 x 48 frame).
    world.events.load()->publish(std::make_shared<feature_params_event>(
        feature_params_event::params_t{{feature_id::nails, {{0.f, 0.f, 1.f, 1.f}, {50.f, 0.f, 0.f, 0.f}}},
                                       {feature_id::face_acne, {{64.f, 48.f, 2.f, 0.f}, {48.f, 24.f, 8.f, 8.f}}}}));
    world.events.load()->publish(
        std::make_shared<recognition_features_event>(std::set<feature_id>{feature_id::nails, feature_id::acne}, 1));

    // Joined however the test leaves.
    std::jthread render([&](std::stop_token stop) {
        while (!stop.stop_requested())
            player->draw();
    });
    const full_image_t image = half_red_image();
    // The push that takes the features applies them; its own frame may
    // have been handed to the recognizer before the features were built,
    // which takes a while in the sanitizer builds.
    player->push_frame(image);
    ASSERT_TRUE(test::eventually([&] { return frames->processed() == 1; }, std::chrono::seconds(30)));
    frames->clear();
    constexpr int k_frames = 100;
    // About one frame in flight at a time; the recognizer may still drop
    // one, which the next push makes up for.
    for (int pushes = 0; frames->processed() < k_frames && pushes < 2 * k_frames; ++pushes) {
        const int before = frames->processed();
        player->push_frame(image);
        test::eventually([&] { return frames->processed() > before; }, std::chrono::milliseconds(2000));
    }
    render.request_stop();
    render.join();

    std::lock_guard lock(frames->mutex);
    EXPECT_EQ(frames->incomplete, 0);
    ASSERT_GE(frames->nails.size(), std::size_t(k_frames));
    for (int i = 0; i < k_frames; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(frames->nails[std::size_t(i)], (rgb{255, 0, 0}));
        EXPECT_EQ(frames->nails[std::size_t(i)], frames->nails.front());
        EXPECT_EQ(frames->region[std::size_t(i)], (rgb{0, 255, 0}));
    }
}

} // namespace
} // namespace zvl
