#include "zvl/scene/internal/assets/images/cubemap.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/internal/assets/resource.hpp"
#include "zvl/scene/internal/io/effect_file.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/textures/texture_upload.hpp"
#include "zvl/scene/fxr_render_engine.hpp"

#include <zvl/fxr/fx_gpu.hpp>
#include <zvl/utils/errors.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <stdexcept>

namespace zvl::assets {

namespace {

namespace errors = scene_errors::cubemap;
constexpr resource_errors k_load_errors{errors::k_source, errors::k_no_resource_line, errors::k_no_resource,
                                        errors::k_wrong_resource_line, errors::k_wrong_resource};

constexpr std::uint32_t k_cube_kind = 2;

} // namespace

cubemap::cubemap(std::string name, fxr_render_engine* engine, const resource_context& context)
    : image(std::move(name), engine, true), m_resource_context(context)
{}

void cubemap::upload(const std::vector<std::uint8_t>& bytes)
{
    // The back end reads the container only at the build: checked now, a
    // broken file fails the load.
    ::zvl::fxr::check_ktx_texture(bytes.data(), bytes.size());
    texture_upload record;
    record.name = get_name();
    record.texture_type = k_cube_kind;
    record.filtering = static_cast<std::int32_t>(m_filtering);
    record.is_container = true;
    // The engine copies what it keeps before update_texture returns.
    record.data = data_t::create_non_owning(bytes.data(), bytes.size());
    render_engine()->update_texture(static_cast<std::uint32_t>(get_texture_handle()), record);
}

void cubemap::load(const std::string& path)
{
    if (path == m_file_name)
        return;
    const Url resolved = io::find_effect_file(m_resource_context, path);
    upload(scoped_singleton<resource_manager>::instance().read_resource(resolved.to_string()));
    // Only a load that went through names the file, so a failed one is
    // tried again.
    m_file_name = path;
}

void cubemap::load_resource(const std::shared_ptr<interfaces::resource>& resource)
{
    const auto& bytes = resource_of_kind<std::vector<std::uint8_t>>(resource.get(), k_load_errors);
    const std::string path = resource->path();
    if (path == m_file_name)
        return;
    m_file_name = path;
    upload(bytes.value());
}

} // namespace zvl::assets
