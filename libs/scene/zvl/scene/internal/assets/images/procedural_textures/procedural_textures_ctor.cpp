/*
 * Turns an algorithm type into a procedural texture, checking the type first and the composer
 * count second, so that a refusal happens before a composer is constructed.
 */
#include "zvl/scene/internal/assets/images/procedural_textures/procedural_textures_ctor.hpp"

#include "zvl/scene/internal/assets/images/procedural_textures/camera_composer.hpp"
#include "zvl/scene/internal/scene_errors.hpp"

#include <zvl/utils/errors.hpp>

#include <stdexcept>

namespace zvl::assets {

namespace {

namespace errors = scene_errors::procedural_textures;

} // namespace

std::shared_ptr<procedural_texture> make_procedural_texture(const std::string& name, fxr_render_engine& engine,
                                                            resource_context* context, video_player& player,
                                                            interfaces::procedural_algorithm_type type,
                                                            std::size_t composers)
{
    if (type != interfaces::procedural_algorithm_type::camera_composer)
        raise<std::runtime_error>(errors::k_source, errors::k_bad_algorithm_line, errors::k_bad_algorithm);
    // Stops the build if the bound changes while the error text still says 16.
    static_assert(max_camera_composers == 16, "the refusal's text names the bound");
    // The count covers composers already made: 15 lets the sixteenth through, 16 is refused.
    if (composers >= max_camera_composers)
        raise<std::runtime_error>(errors::k_source, errors::k_too_many_composers_line,
                                  errors::k_too_many_composers + name);
    // Shared ownership from the start is required, because the texture's casts call
    // shared_from_this.
    return std::make_shared<camera_composer>(name, engine, context, player);
}

} // namespace zvl::assets
