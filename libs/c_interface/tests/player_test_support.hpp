#pragma once

// Shared set-up of the tests that drive a player through the C interface: the
// process-wide set-up with the built-in resources and the test data, an
// OpenGL context current on the test thread, and a player with a surface.

#include "c_error.hpp"

#include <zvl/c_api.h>
#include <zvl/test_support/gl_context.hpp>
#include <zvl/utils/gl_functions_hook.hpp>

#include <zvl/fxr/gl/gl_loader.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zvl::test {

// A player of size x size with audio off and its surface created, on the
// shared GL context, after the utility manager was set up with the test
// data folder. TearDown destroys the surface, the player and the set-up.
class c_player_test : public gl_test {
public:
    static constexpr int k_size = 64;

protected:
    void SetUp() override
    {
        gl_test::SetUp();
        if (HasFatalFailure())
            return;
        // The shared library registers its OpenGL loader when it is loaded;
        // a test program made of the static parts registers it itself.
        set_gl_functions_loader(&gl::load_functions);
        const char* paths[] = {ZVL_TEST_DATA_DIR, ZVL_BUILTIN_RESOURCES_DIR, nullptr};
        c_error error;
        utility = zvl_utility_manager_init(paths, &error);
        ASSERT_NE(utility, nullptr) << error.message();
        zvl_effect_player_set_render_backend(zvl_render_backend_type_opengl, &error);
        zvl_effect_player_load_gl_functions(&error);
        ASSERT_EQ(error.error, nullptr) << error.message();
        player = make_player(k_size, k_size);
        ASSERT_NE(player, nullptr);
        host = std::make_unique<gl_offscreen_target>(context(), k_size, k_size);
        host->bind_draw();
    }

    void TearDown() override
    {
        if (player != nullptr) {
            zvl_effect_player_surface_destroyed(player, nullptr);
            zvl_effect_player_destroy(player);
        }
        host.reset();
        zvl_utility_manager_release(utility);
        gl_test::TearDown();
    }

    zvl_effect_player* make_player(int width, int height, bool with_surface = true, bool audio_off = true)
    {
        zvl_effect_player_configuration_t cfg{};
        cfg.fx_width = width;
        cfg.fx_height = height;
        cfg.audio_off = audio_off;
        c_error error;
        zvl_effect_player* made = zvl_effect_player_create(&cfg, &error);
        EXPECT_EQ(error.error, nullptr) << error.message();
        if (made != nullptr && with_surface)
            zvl_effect_player_surface_created(made, width, height, &error);
        EXPECT_EQ(error.error, nullptr) << error.message();
        return made;
    }

    zvl_effect_manager* manager()
    {
        c_error error;
        zvl_effect_manager* em = zvl_effect_player_get_effect_manager(player, &error);
        EXPECT_EQ(error.error, nullptr) << error.message();
        return em;
    }

    zvl_utility_manager* utility = nullptr;
    zvl_effect_player* player = nullptr;
    // Stands for the host's window; bound for drawing.
    std::unique_ptr<gl_offscreen_target> host;
};

} // namespace zvl::test
