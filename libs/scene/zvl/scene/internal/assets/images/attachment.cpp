#include "zvl/scene/internal/assets/images/attachment.hpp"

#include "zvl/scene/fxr_render_engine.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/textures/texture_upload.hpp"

namespace zvl::assets {

attachment::attachment(std::string name, fxr_render_engine* engine) : image(std::move(name), engine, true)
{
    set_filtering_mode(interfaces::texture_filtering_mode::linear);
}

void attachment::set_filtering_mode(interfaces::texture_filtering_mode mode)
{
    m_filtering = mode;
    // Only the sampler state: the pass sizes and formats the texture when
    // the attachment becomes its target.
    texture_upload upload;
    upload.name = get_name();
    upload.filtering = static_cast<std::int32_t>(mode);
    render_engine()->update_texture(static_cast<std::uint32_t>(get_texture_handle()), upload);
}

} // namespace zvl::assets
