/*
 * Supplies the factory that turns the effect context arguments into a shared scene_effect_context;
 * argument order follows its constructor, and the referenced objects must outlive the context.
 */
#include "zvl/effect_player/internal/effect/effect_manager.hpp"
#include "zvl/effect_player/internal/effect/scene_effect_context.hpp"

namespace zvl {

effect_context_factory scene_effect_context_factory()
{
    return [](const effect_context_arguments& a) -> std::shared_ptr<effect_context> {
        return std::make_shared<scene_effect_context>(a.url, a.events, a.video, a.audio, a.gyro, a.errors, a.surface,
                                                      a.backend, a.fx_size, a.surface_size, a.present_drawable);
    };
}

} // namespace zvl
