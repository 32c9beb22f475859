#pragma once

// A player over scripted effect contexts, and camera images to push.

#include "fake_effect_context.hpp"

#include "zvl/effect_player/effect_player.hpp"

#include <zvl/test_support/eventually.hpp>
#include <zvl/test_support/temp_folder.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/utils/utility_manager.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace zvl::test {

// An RGBA image over shared bytes (copies of the image share them).
inline full_image_t rgba_image(std::int32_t width, std::int32_t height, bool mirrored = false)
{
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(width * height * 4), 0x80);
    return full_image_t::create_bpc8(bytes->data(), width * 4, static_cast<std::uint32_t>(width),
                                     static_cast<std::uint32_t>(height), pixel_buffer_format::bpc8_rgba,
                                     camera_orientation::deg_0, mirrored, [bytes](std::uint8_t*) {});
}

// The library's frame data behind one the player handed out.
inline frame_data& own(const std::shared_ptr<interfaces::frame_data>& frame)
{
    return library_frame(frame.get(), "test");
}

class player_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directory(folder.path() / "fx_a");
        utilities = utility_manager::initialize({folder.path().string()}, severity_level::info);
        effect_player_configuration configuration(64, 48);
        configuration.set_audio_enabled(false);
        player = std::make_shared<effect_player>(configuration, world.factory());
    }

    void TearDown() override
    {
        world.release_loads();
        if (player) {
            player->surface_destroyed();
            player.reset();
        }
    }

    std::string path_of(const std::string& name) { return (folder.path() / name).string(); }

    // Draws until a frame is drawn or the time is up.
    std::int64_t draw_until_drawn()
    {
        std::int64_t drawn = -1;
        test::eventually([&] { return (drawn = player->draw()) >= 0; });
        return drawn;
    }

    temp_folder folder;
    std::unique_ptr<utility_manager> utilities;
    fake_world world;
    std::shared_ptr<effect_player> player;
};

} // namespace zvl::test
