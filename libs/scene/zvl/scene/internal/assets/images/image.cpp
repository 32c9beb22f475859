/*
 * Ties an image to a texture in the render engine and keeps the list of materials that use it. The
 * constructor may register an empty texture, whose handle subclasses pass to the engine with their
 * updates. The engine is held as a raw pointer beside a weak one, and the weak one is checked
 * before the raw one is used after construction. The conversions here all throw; a subclass
 * overrides the one for its own kind.
 */
#include "zvl/scene/internal/assets/images/image.hpp"

#include "zvl/scene/fxr_render_engine.hpp"
#include "zvl/scene/internal/scene_errors.hpp"

#include <zvl/utils/errors.hpp>

#include <algorithm>
#include <stdexcept>
#include "zvl/scene/internal/render/fxr_renderer/builders/assets_builder.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/textures/texture_upload.hpp"

namespace zvl::assets {

namespace {

namespace errors = scene_errors::image;

// Never returns; the return type only lets each conversion use it in a return statement.
template <class T>
[[noreturn]] std::shared_ptr<T> bad_cast(int line)
{
    raise<std::logic_error>(errors::k_source, line, errors::k_bad_cast);
}

} // namespace

// The log tag reads the name before it is moved into m_name, since bases are initialised first.
// With create_texture set, the engine must not be null.
image::image(std::string name, fxr_render_engine* engine, bool create_texture)
    : logged_object("assets::image " + name), m_render_engine(engine),
      m_engine_alive(engine != nullptr ? engine->observer() : std::weak_ptr<fxr_render_engine>{}),
      m_name(std::move(name))
{
    if (!create_texture)
        return;
    texture_upload upload;
    upload.name = m_name;
    textures_builder& textures = m_render_engine->get_assets_builder().get_backend_context().get_textures_builder();
    m_texture_handle = textures.create_texture(upload);
}

image::~image()
{
    // The order matters: is_built may be called only once the weak pointer has shown that the
    // engine still exists.
    if (m_texture_handle == k_no_texture || m_engine_alive.expired() || m_render_engine->is_built())
        return;
    // An exception leaving a destructor would end the program, so a failed release is only logged.
    try {
        textures_builder& textures = m_render_engine->get_assets_builder().get_backend_context().get_textures_builder();
        if (!textures.handed_over())
            textures.release_texture(static_cast<std::uint32_t>(m_texture_handle));
    } catch (const std::exception& e) {
        log_error(tag(), "texture %lld not released: %s", static_cast<long long>(m_texture_handle), e.what());
    }
}

fxr_render_engine* image::render_engine() const
{
    // An image made without an engine gets null back rather than an exception.
    if (m_render_engine != nullptr && m_engine_alive.expired())
        raise<std::logic_error>(errors::k_source, errors::k_engine_gone_line, errors::k_engine_gone);
    return m_render_engine;
}

std::shared_ptr<interfaces::attachment> image::as_attachment()
{
    return bad_cast<interfaces::attachment>(errors::k_as_attachment_line);
}
std::shared_ptr<interfaces::cubemap> image::as_cubemap()
{
    return bad_cast<interfaces::cubemap>(errors::k_as_cubemap_line);
}
std::shared_ptr<interfaces::segmentation_mask> image::as_segmentation_mask()
{
    return bad_cast<interfaces::segmentation_mask>(errors::k_as_segmentation_mask_line);
}
std::shared_ptr<interfaces::texture> image::as_texture()
{
    return bad_cast<interfaces::texture>(errors::k_as_texture_line);
}
std::shared_ptr<interfaces::camera_texture> image::as_camera_texture()
{
    return bad_cast<interfaces::camera_texture>(errors::k_as_camera_texture_line);
}
std::shared_ptr<interfaces::video> image::as_video() { return bad_cast<interfaces::video>(errors::k_as_video_line); }
std::shared_ptr<interfaces::weighted_lut> image::as_weighted_lut()
{
    return bad_cast<interfaces::weighted_lut>(errors::k_as_weighted_lut_line);
}
std::shared_ptr<interfaces::text_texture> image::as_text_texture()
{
    return bad_cast<interfaces::text_texture>(errors::k_as_text_texture_line);
}
std::shared_ptr<interfaces::procedural_texture> image::as_procedural_texture()
{
    return bad_cast<interfaces::procedural_texture>(errors::k_as_procedural_texture_line);
}

void image::update(const frame_data&) {}

// Users are not owned, so a material has to be removed before it is destroyed.
void image::add_user(material* user)
{
    if (std::find(m_users.begin(), m_users.end(), user) == m_users.end())
        m_users.push_back(user);
}

// Removing a material that is not listed does nothing.
void image::remove_user(material* user) { std::erase(m_users, user); }

} // namespace zvl::assets
