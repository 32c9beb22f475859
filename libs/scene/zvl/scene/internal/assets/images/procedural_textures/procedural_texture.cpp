#include "zvl/scene/internal/assets/images/procedural_textures/procedural_texture.hpp"

#include <zvl/utils/errors.hpp>

#include <stdexcept>

namespace zvl::assets {

namespace {

constexpr const char* k_source = "libs/scene/zvl/scene/internal/assets/images/procedural_textures/procedural_texture";
constexpr const char* k_bad_cast = "bad procedural texture cast";

} // namespace

procedural_texture::procedural_texture(std::string name, fxr_render_engine* engine, resource_context* context,
                                       interfaces::procedural_algorithm_type algorithm)
    : image(std::move(name), engine, false), m_resource_context(context), m_algorithm(algorithm)
{}

std::shared_ptr<interfaces::camera_composer> procedural_texture::as_camera_composer()
{
    raise<std::runtime_error>(k_source, 87, k_bad_cast);
}

} // namespace zvl::assets
