#include "zvl/scene/internal/assets/images/procedural_textures/procedural_texture.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include <zvl/utils/errors.hpp>

#include <stdexcept>

namespace zvl::assets {

namespace {

namespace errors = scene_errors::procedural_texture;

} // namespace

procedural_texture::procedural_texture(std::string name, fxr_render_engine* engine, resource_context* context,
                                       interfaces::procedural_algorithm_type algorithm)
    : image(std::move(name), engine, false), m_resource_context(context), m_algorithm(algorithm)
{}

std::shared_ptr<interfaces::camera_composer> procedural_texture::as_camera_composer()
{
    raise<std::runtime_error>(errors::k_source, errors::k_bad_cast_line, errors::k_bad_cast);
}

} // namespace zvl::assets
