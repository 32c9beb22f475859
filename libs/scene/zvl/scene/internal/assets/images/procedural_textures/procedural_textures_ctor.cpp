#include "zvl/scene/internal/assets/images/procedural_textures/procedural_textures_ctor.hpp"

#include "zvl/scene/internal/assets/images/procedural_textures/camera_composer.hpp"

#include <zvl/utils/errors.hpp>

#include <stdexcept>

namespace zvl::assets {

namespace {

constexpr const char* k_source =
    "libs/scene/zvl/scene/internal/assets/images/procedural_textures/procedural_textures_ctor";
constexpr const char* k_bad_algorithm = "Bad procedural texture algorithm type.";

} // namespace

std::shared_ptr<procedural_texture> make_procedural_texture(const std::string& name, fxr_render_engine& engine,
                                                            resource_context* context, video_player& player,
                                                            interfaces::procedural_algorithm_type type)
{
    if (type != interfaces::procedural_algorithm_type::camera_composer)
        raise<std::runtime_error>(k_source, 17, k_bad_algorithm);
    return std::make_shared<camera_composer>(name, engine, context, player);
}

} // namespace zvl::assets
