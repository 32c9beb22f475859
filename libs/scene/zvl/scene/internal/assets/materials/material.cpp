/*
 * Keeps a material and its pipeline in the render engine in step. The constructor passes the
 * shader texts, defines and state to the shader builder and keeps the handle by which the other
 * methods reach the pipeline. Until the engine is built, changes of state and topology also go to
 * the pipeline record; afterwards only the material remembers them. Samplers are addressed by
 * position, so m_samplers has to keep the pipeline's order. An image bound here lists the material
 * as its user until it is unbound or the material is destroyed.
 */
#include "zvl/scene/internal/assets/materials/material.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/internal/assets/images/image.hpp"
#include "zvl/scene/internal/parameter.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/parameters/parameters_block.hpp"
#include "zvl/scene/fxr_render_engine.hpp"
#include "zvl/scene/internal/render/fxr_renderer/misc/types_casts.hpp"

#include <zvl/utils/errors.hpp>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include "zvl/scene/internal/render/fxr_renderer/builders/assets_builder.hpp"

namespace zvl::assets {

namespace {

namespace errors = scene_errors::material;

// Stands in for a texture handle when a sampler has no image; texture_of returns it for null.
constexpr std::uint32_t k_no_texture = 0xFFFFFFFFu;
constexpr std::uint32_t k_depth_less_or_equal = 2;

// Material topology (0 triangle list, 1 strip, 2 lines, 3 points) to the
// pipeline's primitive kind; anything else draws triangles.
std::uint32_t primitive_of(std::int32_t topology)
{
    switch (topology) {
    case 1:
        return 4;
    case 2:
        return 1;
    case 3:
        return 0;
    default:
        return 3;
    }
}

// An empty base has to stay empty. With the extension added it would become ".vert" and look like
// the path of a file.
std::string with_extension(const std::string& base, const char* extension)
{
    return base.empty() ? std::string() : base + extension;
}

std::uint32_t texture_of(const image* source)
{
    return source == nullptr ? k_no_texture : static_cast<std::uint32_t>(source->get_texture_handle());
}

// Null comes back as null, which lets add_parameter treat it as nothing to do. Only a parameter of
// another implementation raises an error, and `line` lets each caller report its own position.
std::shared_ptr<parameter> own_parameter(const std::shared_ptr<interfaces::parameter>& p, int line)
{
    if (p == nullptr)
        return nullptr;
    auto own = std::dynamic_pointer_cast<parameter>(p);
    if (own == nullptr)
        raise<std::invalid_argument>(errors::k_source, line, errors::k_foreign_parameter);
    return own;
}

} // namespace

// Returns a borrowed pointer that is valid while `source` keeps the image alive. Null is allowed
// and means no image; an image of another implementation raises std::invalid_argument, so
// add_image refuses it before anything has changed.
image* asset_image_of(const std::shared_ptr<interfaces::image>& source)
{
    if (source == nullptr)
        return nullptr;
    auto* own = dynamic_cast<image*>(source.get());
    if (own == nullptr)
        raise<std::invalid_argument>(errors::k_source, errors::k_foreign_image_line, errors::k_foreign_image);
    return own;
}

material::material(std::string name, fxr_render_engine& engine, ::zvl::fxr::shader_text vertex_source,
                   ::zvl::fxr::shader_text fragment_source, const std::string& vertex_base_path,
                   const std::string& fragment_base_path, std::vector<std::string> defines)
    : logged_object(name), m_parameters(std::make_shared<parameters_block>(name, engine)), m_name(std::move(name)),
      m_render_engine(engine), m_vertex_path(with_extension(vertex_base_path, ".vert")),
      m_fragment_path(with_extension(fragment_base_path, ".frag")), m_defines(std::move(defines))
{
    // No setter has run yet, so the pipeline starts from the members' initial state and topology.
    // Derived classes change it afterwards, for instance through set_state in their constructors.
    material_description description;
    description.name = m_name;
    description.blend = static_cast<std::uint32_t>(m_state.blending);
    description.zwrite = m_state.z_write;
    description.ztest = m_state.z_test;
    description.colorwrite = m_state.color_write;
    description.backfaces = m_state.back_faces;
    description.coverage = m_state.coverage;
    description.defines = m_defines;
    description.topology = m_topology;
    description.vertex_source = std::move(vertex_source);
    description.vertex_path = m_vertex_path;
    description.fragment_source = std::move(fragment_source);
    description.fragment_path = m_fragment_path;
    m_pipeline_handle =
        m_render_engine.get_assets_builder().get_backend_context().get_shader_builder().create_shader(description);
}

material::material(std::string name, fxr_render_engine& engine, std::string vertex_source, std::string fragment_source)
    : material(std::move(name), engine, std::move(vertex_source), std::move(fragment_source), {}, {}, {})
{}

material::material(const char* name, fxr_render_engine& engine, std::string vertex_source, std::string fragment_source)
    : material(std::string(name), engine, std::move(vertex_source), std::move(fragment_source))
{}

material::~material()
{
    // Images are shared and can outlive the material, so each has to forget this pointer before it
    // dangles. The cast gives null for a sampler without an image, which is skipped.
    for (const sampler_entry& entry : m_samplers)
        if (auto* source = dynamic_cast<image*>(entry.image.get()))
            source->remove_user(this);
}

bool material::engine_built() const { return m_render_engine.is_built(); }

void material::add_parameter(const std::shared_ptr<interfaces::parameter>& p)
{
    if (auto own = own_parameter(p, errors::k_foreign_parameter_line))
        m_parameters->add_parameter(own);
}

// The vector is a copy, so editing it does not change the material's list, but the parameters in
// it are the material's own objects.
std::vector<std::shared_ptr<interfaces::parameter>> material::get_parameters() const
{
    return {m_parameters->parameters().begin(), m_parameters->parameters().end()};
}

void material::remove_parameter(const std::shared_ptr<interfaces::parameter>& p)
{
    // Unlike add_parameter, this ignores a parameter of another implementation: it can't have been
    // added, so there is nothing to remove.
    if (auto own = std::dynamic_pointer_cast<parameter>(p))
        m_parameters->remove_parameter(own);
}

std::shared_ptr<interfaces::parameter> material::find_parameter(const std::string& name) const
{
    return m_parameters->find_parameter(name);
}

// m_topology keeps the material's own number while the record takes the converted one. Once the
// engine is built the record is left alone.
void material::set_geometry_topology(std::int32_t topology)
{
    m_topology = topology;
    if (!engine_built())
        m_render_engine.get_assets_builder().get_resources().shaders.at(m_pipeline_handle).topology =
            primitive_of(topology);
}

void material::set_state(const interfaces::state& state)
{
    if (!engine_built()) {
        // Converted first: a refused blending mode leaves state and
        // pipeline as they were.
        const auto blend = static_cast<std::uint32_t>(fxr_blend_mode_cast(static_cast<std::uint32_t>(state.blending)));
        ::zvl::fxr::shader_info& record =
            m_render_engine.get_assets_builder().get_resources().shaders.at(m_pipeline_handle);
        record.depth_test = state.z_test ? k_depth_less_or_equal : 0;
        record.depth_write = state.z_write;
        record.blend_mode = blend;
        // The two flags have opposite meanings: back_faces asks for back faces to be drawn,
        // cull_back_faces drops them, so true is stored as false.
        record.cull_back_faces = !state.back_faces;
        record.color_write = state.color_write;
        record.coverage = state.coverage;
    }
    m_state = state;
}

// Must run after the entry has been changed or erased: the scan looks at what is still bound, and
// an entry that still held `source` would keep the material registered as a user. A null `source`
// has no effect.
void material::leave(const std::shared_ptr<interfaces::image>& source)
{
    // An image bound to another sampler as well keeps the material.
    for (const sampler_entry& entry : m_samplers)
        if (entry.image == source)
            return;
    if (auto* own = dynamic_cast<image*>(source.get()))
        own->remove_user(this);
}

void material::add_image(const std::string& sampler, const std::shared_ptr<interfaces::image>& source)
{
    image* own = asset_image_of(source);
    // Binding goes by name. A known sampler keeps its position and only changes its image; a new
    // one is appended, so existing positions do not move.
    auto entry =
        std::find_if(m_samplers.begin(), m_samplers.end(), [&](const sampler_entry& e) { return e.name == sampler; });
    if (entry == m_samplers.end()) {
        if (!engine_built())
            m_render_engine.get_assets_builder().get_backend_context().get_shader_builder().add_sampler(
                static_cast<std::uint32_t>(m_pipeline_handle), {sampler, texture_of(own)});
        m_samplers.push_back({sampler, source});
    } else {
        if (own != nullptr)
            m_render_engine.set_shader_texture(static_cast<std::uint32_t>(m_pipeline_handle),
                                               static_cast<std::uint32_t>(entry - m_samplers.begin()), texture_of(own));
        // The entry takes the new image before leave judges the old one. If both are the same
        // image, leave finds it still bound and does not remove the user.
        std::shared_ptr<interfaces::image> previous = std::exchange(entry->image, source);
        leave(previous);
    }
    if (own != nullptr)
        own->add_user(this);
}

// Samplers without an image contribute a null, so index i means the same sampler here and in
// get_samplers.
std::vector<std::shared_ptr<interfaces::image>> material::get_images() const
{
    std::vector<std::shared_ptr<interfaces::image>> images;
    images.reserve(m_samplers.size());
    for (const sampler_entry& entry : m_samplers)
        images.push_back(entry.image);
    return images;
}

void material::remove_image(const std::string& sampler)
{
    auto entry =
        std::find_if(m_samplers.begin(), m_samplers.end(), [&](const sampler_entry& e) { return e.name == sampler; });
    if (entry == m_samplers.end())
        return;
    if (engine_built()) {
        // The built pipeline keeps its sampler slots: the entry stays, so
        // the samplers after it keep their indices.
        leave(std::exchange(entry->image, nullptr));
        return;
    }
    // The pipeline drops the sampler at the same position as the list, which keeps the two
    // aligned. With three samplers, removing the first moves the others from 1 and 2 to 0 and 1.
    m_render_engine.remove_shader_sampler(static_cast<std::uint32_t>(m_pipeline_handle),
                                          static_cast<std::uint32_t>(entry - m_samplers.begin()));
    // Taken out before the erase destroys the entry, because leave needs the image once the entry
    // is gone.
    std::shared_ptr<interfaces::image> previous = std::move(entry->image);
    m_samplers.erase(entry);
    leave(previous);
}

std::vector<std::string> material::get_samplers() const
{
    std::vector<std::string> names;
    names.reserve(m_samplers.size());
    for (const sampler_entry& entry : m_samplers)
        names.push_back(entry.name);
    return names;
}

// Until the engine is built, remove_image can shift positions, so a result kept from before may
// name another sampler. After that, positions no longer change.
std::optional<std::uint32_t> material::sampler_position(std::string_view sampler) const
{
    for (std::size_t i = 0; i < m_samplers.size(); ++i)
        if (m_samplers[i].name == sampler)
            return static_cast<std::uint32_t>(i);
    return std::nullopt;
}

std::pair<std::string, std::string> material::get_shader_sources() const
{
    // Read back from the pipeline record, because the constructor moves its source texts into the
    // description and the material keeps none.
    const ::zvl::fxr::shader_info& record =
        m_render_engine.get_assets_builder().get_resources().shaders.at(m_pipeline_handle);
    return {record.vertex_shader.str(), record.fragment_shader.str()};
}

// The base has nothing that depends on the frame; camera_material overrides this to set its
// parameters.
void material::update(const frame_data&) {}

} // namespace zvl::assets
