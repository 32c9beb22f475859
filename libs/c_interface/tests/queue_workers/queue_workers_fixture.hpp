#pragma once

// The set-up shared by the programs that run the process-wide task queue
// with a forced worker count: a player drawn directly, a camera picture,
// and loads through the C interface.
#include "player_test_support.hpp"

#include <zvl/interfaces/effect_player.hpp>
#include <zvl/test_support/log_recorder.hpp>
#include <zvl/test_support/sound_files.hpp>
#include <zvl/test_support/temp_folder.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace zvl::test::queue_workers_support {

namespace fs = std::filesystem;
using zvl::severity_level;
using zvl::test::c_error;
using playback_state = zvl::interfaces::effect_player_playback_state;

constexpr int k_size = zvl::test::c_player_test::k_size;
inline const fs::path k_effect = fs::path(ZVL_TEST_DATA_DIR) / "e2e_effect";

// A bound on waiting for the recognizer, which runs on the queue: reached
// only when something hangs.
constexpr auto k_hang = std::chrono::seconds(60);

inline std::vector<std::uint8_t> grey_picture()
{
    return std::vector<std::uint8_t>(static_cast<std::size_t>(k_size) * k_size * 4, 128);
}

// Pushes a picture to a player, from any thread.
inline void push_picture(zvl_effect_player* to)
{
    const std::vector<std::uint8_t> pixels = grey_picture();
    const zvl_image_format_t format{k_size, k_size, zvl_camera_orientation_deg_0, false, 0};
    c_error error;
    zvl_full_image* image =
        zvl_full_image_from_bpc8_img(format, zvl_pixel_format_rgba, pixels.data(), k_size * 4, &error);
    zvl_effect_player_push_frame(to, image, &error);
    zvl_full_image_release(image);
    EXPECT_EQ(error.error, nullptr) << error.message();
}

// An effect that makes a video track and a sound, then fails at a media
// item of no known type; its context refers to the player's video player
// and audio manager until it goes. Media items are read in name order.
inline fs::path effect_failing_after_its_tracks(const fs::path& folder)
{
    const fs::path path = folder / "tracks_then_failure";
    fs::create_directories(path);
    const std::vector<std::uint8_t> wav = zvl::test::pcm16_wav(std::vector<std::int16_t>(800, 1000), 1, 8000);
    std::ofstream(path / "tone.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    std::ofstream(path / "clip.mp4") << "not really a video";
    std::ofstream(path / "config.json") << R"({"scene": "s", "assets": {"media": {
        "a_clip": {"type": "video", "file_name": "clip.mp4"},
        "b_tone": {"type": "audio", "file_name": "tone.wav"},
        "z_broken": {"type": "Audio"}}}})";
    return path;
}

// A player call a listener makes.
enum class player_call { play, pause, stop, set_frame_processor, pause_then_play };

// Makes `what` on `on`; set_frame_processor attaches `processor`.
inline void call_player(zvl_effect_player* on, player_call what, zvl_frame_processor* processor, c_error& error)
{
    switch (what) {
    case player_call::play:
        zvl_effect_player_playback_play(on, &error);
        break;
    case player_call::pause:
        zvl_effect_player_playback_pause(on, &error);
        break;
    case player_call::stop:
        zvl_effect_player_playback_stop(on, &error);
        break;
    case player_call::set_frame_processor:
        zvl_effect_player_set_frame_processor(on, processor, &error);
        break;
    case player_call::pause_then_play:
        zvl_effect_player_playback_pause(on, &error);
        if (error.error == nullptr)
            zvl_effect_player_playback_play(on, &error);
        break;
    }
}

// A realtime frame processor of the default configuration.
inline zvl_frame_processor* realtime_processor()
{
    c_error error;
    zvl_processor_configuration* configuration = zvl_processor_configuration_create(&error);
    zvl_frame_processor* processor = zvl_frame_processor_create_realtime_processor(2, configuration, &error);
    zvl_processor_configuration_destroy(configuration);
    EXPECT_EQ(error.error, nullptr) << error.message();
    return processor;
}

inline std::vector<std::string> error_lines(const zvl::test::log_recorder& log)
{
    std::vector<std::string> lines;
    for (const auto& record : log.records())
        if (record.level >= severity_level::error)
            lines.push_back(record.tag + ": " + record.message);
    return lines;
}

class queue_workers : public zvl::test::c_player_test {
protected:
    void SetUp() override
    {
        c_player_test::SetUp();
        if (HasFatalFailure())
            return;
        em = manager();
        // Each draw shows the newest pushed picture without waiting for its
        // recognition, so a draw tells whether that frame was drawn.
        c_error error;
        zvl_effect_player_set_render_consistency_mode(player, 2, &error);
        ASSERT_EQ(error.error, nullptr) << error.message();
    }

    // Pushes a picture to the fixture's player; its frame number.
    std::int64_t push(zvl_effect_player* to)
    {
        push_picture(to);
        std::lock_guard lock(pushed_mutex);
        return ++pushed;
    }

    // Pushes a picture through a frame processor.
    void push_through(zvl_frame_processor* processor)
    {
        const std::vector<std::uint8_t> pixels = grey_picture();
        const zvl_image_format_t format{k_size, k_size, zvl_camera_orientation_deg_0, false, 0};
        c_error error;
        zvl_full_image* image =
            zvl_full_image_from_bpc8_img(format, zvl_pixel_format_rgba, pixels.data(), k_size * 4, &error);
        zvl_frame_data* frame = zvl_frame_data_init(&error);
        zvl_frame_data_add_full_img(frame, image, &error);
        zvl_frame_processor_push(processor, frame, &error);
        zvl_frame_data_release(frame);
        zvl_full_image_release(image);
        EXPECT_EQ(error.error, nullptr) << error.message();
    }

    std::int64_t draw()
    {
        c_error error;
        host->bind_draw();
        const std::int64_t drawn = zvl_effect_player_draw(player, &error);
        EXPECT_EQ(error.error, nullptr) << error.message();
        ++draws;
        return drawn;
    }

    void load_async(const fs::path& folder)
    {
        c_error error;
        EXPECT_NE(zvl_effect_manager_load_effect_async(em, folder.c_str(), &error), nullptr);
        EXPECT_EQ(error.error, nullptr) << error.message();
    }

    // A copy of the effect in a folder of its own.
    fs::path copy_of_effect()
    {
        const fs::path copy = copies.path() / "second_effect";
        fs::copy(k_effect, copy, fs::copy_options::recursive);
        return copy;
    }

    zvl_effect_manager* em = nullptr;
    zvl::test::temp_folder copies;
    std::mutex pushed_mutex;
    std::int64_t pushed = 0;
    int draws = 0;
};

} // namespace zvl::test::queue_workers_support
