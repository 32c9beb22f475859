#pragma once

// The player's services an effect context is made over: a real event
// manager, a silent audio manager, a video player, and a resource manager
// reading absolute paths and the built-in resources.

#include <zvl/audio_player/audio_manager.hpp>
#include <zvl/audio_player/video_player.hpp>
#include <zvl/effect_player/internal/effect/scene_effect_context.hpp>
#include <zvl/effect_player/internal/gyroscope.hpp>
#include <zvl/types/event_manager.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <memory>
#include <string>

namespace zvl::test {

struct effect_services {
    effect_services()
    {
        resources.add_url_scheme_handler("file");
        resources.add_resource_path("file:///");
        resources.add_resource_path(std::string("file://") + ZVL_BUILTIN_RESOURCES_DIR);
        resources.set_use_cache(false);
    }

    // A context of the built-in empty effect drawn by the OpenGL back end,
    // not yet initialised.
    std::unique_ptr<scene_effect_context> empty_effect_context(size effect_size, size surface_size)
    {
        return std::make_unique<scene_effect_context>("", events, videos, sounds, gyro, errors, surface,
                                                      interfaces::render_backend_type::opengl, effect_size,
                                                      surface_size, true);
    }

    resource_manager resources;
    event_manager events;
    video_player videos;
    audio_manager sounds{false};
    gyroscope gyro;
    error_listeners errors;
    render_surface surface;
};

} // namespace zvl::test
