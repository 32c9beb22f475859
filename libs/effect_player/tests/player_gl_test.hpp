#pragma once

#include "gl_engine_test.hpp"

#include <zvl/interfaces/effect_player.hpp>
#include <zvl/test_support/temp_folder.hpp>
#include <zvl/utils/utility_manager.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>

namespace zvl::test {

// An effect player over the GL context of the test. The player lets go of
// its surface before the utilities and the context go.
class player_gl_test : public gl_engine_test {
protected:
    using gl_engine_test::gl_engine_test;

    // Utilities over the built-in resources and `resources`, then a player
    // of that size without audio; the caller tunes it and creates the
    // surface.
    void create_player(std::uint32_t width, std::uint32_t height, const std::filesystem::path& resources)
    {
        utilities =
            utility_manager::initialize({ZVL_BUILTIN_RESOURCES_DIR, resources.string()}, severity_level::warning);
        auto configuration = interfaces::effect_player_configuration::create(width, height);
        configuration->set_audio_enabled(false);
        player = interfaces::effect_player::create(configuration);
    }

    void TearDown() override
    {
        if (player) {
            player->surface_destroyed();
            player.reset();
        }
        utilities.reset();
        gl_engine_test::TearDown();
    }

    temp_folder folder;
    std::unique_ptr<utility_manager> utilities;
    std::shared_ptr<interfaces::effect_player> player;
};

} // namespace zvl::test
