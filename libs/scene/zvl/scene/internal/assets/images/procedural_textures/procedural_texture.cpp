/*
 * Keeps the chain of source images free of ownership cycles and supplies the failing default of
 * the camera composer cast. A new source is checked in full before it is stored, so a refused one
 * leaves the previous source in place.
 */
#include "zvl/scene/internal/assets/images/procedural_textures/procedural_texture.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include <zvl/utils/errors.hpp>

#include <stdexcept>
#include <string>

namespace zvl::assets {

namespace {

namespace errors = scene_errors::procedural_texture;

} // namespace

procedural_texture::procedural_texture(std::string name, fxr_render_engine* engine, resource_context* context,
                                       interfaces::procedural_algorithm_type algorithm)
    : image(std::move(name), engine, false), m_resource_context(context), m_algorithm(algorithm)
{}

void procedural_texture::set_src_image(const std::shared_ptr<interfaces::image>& source)
{
    // Only procedural textures hold sources, and none holds a cycle, so the
    // walk ends.
    for (const interfaces::image* link = source.get(); link != nullptr;) {
        // An image of another kind ends the chain, as does a null source; a null argument skips
        // the loop and clears the source.
        const auto* texture = dynamic_cast<const procedural_texture*>(link);
        if (texture == nullptr)
            break;
        // If A already has B as its source, giving A to B walks from A to B, meets this and
        // throws.
        if (texture == this)
            throw std::invalid_argument("Procedural texture " + get_name() + " cannot take " + source->get_name() +
                                        " as its source: the sources would form a cycle");
        link = texture->m_source.get();
    }
    m_source = source;
}

std::shared_ptr<interfaces::camera_composer> procedural_texture::as_camera_composer()
{
    raise<std::runtime_error>(errors::k_source, errors::k_bad_cast_line, errors::k_bad_cast);
}

} // namespace zvl::assets
