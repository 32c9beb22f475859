#pragma once

// The player the effect player's frame benchmarks drive: no sound, the
// built-in resources, drawing into an off-screen target of its size.

#include "../bench_gl_context.hpp"

#include "zvl/effect_player/effect_player.hpp"

#include <zvl/test_support/gl_context.hpp>
#include <zvl/utils/utility_manager.hpp>

#include <zvl/fxr/gl/gl_functions.hpp>

#include <cstdint>
#include <memory>

namespace zvl::bench {

// The library stays initialized and the target bound for the object's
// life; the player is gone before either.
struct offscreen_player {
    offscreen_player(std::int32_t width, std::int32_t height)
        : host(gl_context(), width, height),
          utilities(utility_manager::initialize({ZVL_BUILTIN_RESOURCES_DIR}, severity_level::warning))
    {
        host.bind_draw();
        effect_player_configuration configuration(width, height);
        configuration.set_audio_enabled(false);
        player = std::make_shared<effect_player>(configuration);
        player->set_render_consistency_mode(2);
        player->surface_created(width, height);
    }

    ~offscreen_player()
    {
        player->surface_destroyed();
        player.reset();
        gl::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    offscreen_player(const offscreen_player&) = delete;
    offscreen_player& operator=(const offscreen_player&) = delete;

    test::gl_offscreen_target host;
    std::unique_ptr<utility_manager> utilities;
    std::shared_ptr<effect_player> player;
};

} // namespace zvl::bench
