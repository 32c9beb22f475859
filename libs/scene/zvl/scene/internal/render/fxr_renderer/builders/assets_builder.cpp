/*
 * Owns the frame resources and the backend context whose builders work on them, and takes them
 * through their stages. select_backend must come first, because prepare_build reaches the builders
 * through the context. free_uploaded_data belongs after the upload, since it empties the data an
 * upload would read. A change of back end replaces the context alone; the new one refers to the
 * same frame resources and resources manager.
 */
#include "zvl/scene/internal/render/fxr_renderer/builders/assets_builder.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include <zvl/utils/errors.hpp>

#include <stdexcept>

namespace zvl {

namespace {

namespace errors = scene_errors::assets_builder;

template <class T>
void free_vector(std::vector<T>& v)
{
    // clear() would keep the capacity; the swapped-out buffer is freed with the temporary.
    std::vector<T>().swap(v);
}

} // namespace

assets_builder::assets_builder(resource_context* context) : m_resource_context(context) {}

// The context refers to the other members, so it has to go before them.
assets_builder::~assets_builder() { m_backend_context.reset(); }

void assets_builder::select_backend(interfaces::render_backend_type type)
{
    if (m_backend_context && m_backend_context->get_backend_type() == type)
        return;
    if (type != interfaces::render_backend_type::opengl && type != interfaces::render_backend_type::metal)
        raise<std::runtime_error>(errors::k_source, errors::k_unsupported_backend_line, errors::k_unsupported_backend);
    // Built completely before the old context is touched, so a throwing constructor changes
    // nothing.
    auto context =
        std::make_unique<fxr_backend_context>(type, m_frame_resources, m_resources_manager, m_resource_context);
    // Holds the old context until the function returns, so it is destroyed only after the new one
    // is in place.
    std::unique_ptr<backend_context> previous = std::move(m_backend_context);
    m_backend_context = std::move(context);
}

backend_context& assets_builder::get_backend_context() const
{
    if (!m_backend_context)
        raise_assert<std::logic_error>(errors::k_source, errors::k_no_context_line, errors::k_no_context,
                                       errors::k_no_context_condition);
    return *m_backend_context;
}

void assets_builder::prepare_build()
{
    backend_context& context = get_backend_context();
    context.get_mesh_builder().move_to_frame_resources();
    context.get_textures_builder().move_to_frame_resources();
    context.get_parameters_builder().build_uniforms();
    context.get_shader_builder().compile_shaders();
}

void assets_builder::free_uploaded_data()
{
    // Only the contents are freed; the records stay, so positions in these lists remain valid.
    for (::zvl::fxr::texture_info& texture : m_frame_resources.textures)
        free_vector(texture.data);
    for (::zvl::fxr::shader_info& shader : m_frame_resources.shaders) {
        // Freed with the last record that shares them.
        shader.vertex_shader = {};
        shader.fragment_shader = {};
    }
    for (::zvl::fxr::vertex_source& source : m_frame_resources.vertex_sources)
        free_vector(source.static_data);
    for (::zvl::fxr::index_source& source : m_frame_resources.index_sources)
        free_vector(source.data);
}

} // namespace zvl
