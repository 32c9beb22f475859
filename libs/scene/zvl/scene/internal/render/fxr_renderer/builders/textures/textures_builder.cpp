#include "zvl/scene/internal/render/fxr_renderer/builders/textures/textures_builder.hpp"

#include "zvl/scene/internal/render/fxr_renderer/misc/ktx_conversion.hpp"

#include <algorithm>

namespace zvl {

namespace {

// Sampler state from the upload's filtering; other values keep the filters.
void apply_sampler_state(const texture_upload& upload, ::zvl::fxr::texture_info& record)
{
    struct filters {
        std::uint32_t min, mag, mip;
    };
    constexpr filters k_filters[] = {{0, 0, 0}, {1, 1, 0}, {1, 1, 1}};
    if (upload.filtering >= 0 && upload.filtering < static_cast<std::int32_t>(std::size(k_filters))) {
        const filters& f = k_filters[upload.filtering];
        record.min_filter = f.min;
        record.mag_filter = f.mag;
        record.mip_filter = f.mip;
    }
    record.wrap_s = record.wrap_t = record.wrap_r = upload.tiling;
    record.mipmaps = upload.mips;
}

} // namespace

textures_builder::textures_builder(::zvl::fxr::frame_resources& frame_resources)
    : logged_object("textures_builder"), m_texture_pool([] { return ::zvl::fxr::texture_info{}; }),
      m_frame_resources(frame_resources)
{}

textures_builder::~textures_builder() = default;

std::uint32_t textures_builder::create_texture(const texture_upload& upload)
{
    // A new handler holds nothing yet: what it would hold is checked
    // against the others' charges before it is taken.
    const bool charged = upload.data.size != 0 && !upload.host_frame;
    if (charged)
        m_budget->check(image_budget::k_new_texture, upload.data.size, upload.name);
    if (m_handed_over)
        return add_texture(upload);
    auto [record, handler] = m_texture_pool.acquire();
    apply_sampler_state(upload, record);
    set_texture_data(upload, record);
    if (charged)
        m_budget->charge(handler, upload.data.size);
    log_info(tag(), "texture %s created. id: %u", upload.name.c_str(), handler);
    m_all_textures.push_back(handler);
    return handler;
}

// After the hand-over handlers continue the frame resources' list, never
// one handed over: the record waits there until the render engine has the
// back end make its texture.
std::uint32_t textures_builder::add_texture(const texture_upload& upload)
{
    const auto handler = static_cast<std::uint32_t>(m_frame_resources.textures.size());
    ::zvl::fxr::texture_info record{};
    apply_sampler_state(upload, record);
    set_texture_data(upload, record);
    m_frame_resources.textures.push_back(std::move(record));
    if (upload.data.size != 0 && !upload.host_frame)
        m_budget->charge(handler, upload.data.size);
    log_info(tag(), "texture %s created. id: %u", upload.name.c_str(), handler);
    m_all_textures.push_back(handler);
    return handler;
}

void textures_builder::update_texture(std::uint32_t texture_handler, const texture_upload& upload)
{
    // The pool alone knows which handlers are live: after a release the
    // live count is below the highest valid handler.
    ::zvl::fxr::texture_info& record =
        m_handed_over ? m_frame_resources.textures.at(texture_handler) : m_texture_pool.get(texture_handler);
    apply_sampler_state(upload, record);
    set_texture_data(upload, record);
}

void textures_builder::set_texture_data(const texture_upload& upload, ::zvl::fxr::texture_info& record)
{
    if (upload.data.size == 0)
        return;
    if (upload.is_container) {
        record.data.assign(upload.data.data, upload.data.data + upload.data.size);
        return;
    }
    const ktx_meta meta{
        upload.format, upload.width, upload.height, upload.depth, upload.texture_type == 2 ? 6u : 1u, upload.layers, 1};
    record.data = convert_to_ktx(meta, upload.data.data, upload.data.size);
}

void textures_builder::release_texture(std::uint32_t texture_handler)
{
    if (m_handed_over)
        return;
    m_texture_pool.release(texture_handler);
    m_budget->release(texture_handler);
    std::erase(m_all_textures, texture_handler);
}

void textures_builder::move_to_frame_resources()
{
    m_frame_resources.textures = m_texture_pool.take_resources();
    m_handed_over = true;
}

} // namespace zvl
