#include "zvl/scene/internal/render/fxr_renderer/builders/textures/textures_builder.hpp"

#include "zvl/scene/internal/render/fxr_renderer/misc/ktx_conversion.hpp"

#include <zvl/fxr/device_bytes.hpp>

#include <algorithm>
#include <limits>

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

textures_builder::textures_builder(::zvl::fxr::frame_resources& frame_resources,
                                   std::shared_ptr<fxr::device_account> account)
    : logged_object("textures_builder"), m_texture_pool([] { return ::zvl::fxr::texture_info{}; }),
      m_frame_resources(frame_resources),
      m_account(account ? std::move(account)
                        : std::make_shared<fxr::device_account>(std::numeric_limits<std::uint64_t>::max()))
{}

textures_builder::~textures_builder() = default;

std::uint32_t textures_builder::create_texture(const texture_upload& upload)
{
    if (m_handed_over)
        return add_texture(upload);
    auto [record, handler] = m_texture_pool.acquire();
    try {
        apply_sampler_state(upload, record);
        record.name = upload.name;
        if (upload.data.size != 0)
            record.data = charged_data(handler, upload);
    } catch (...) {
        m_texture_pool.release(handler);
        throw;
    }
    log_info(tag(), "texture %s created. id: %u", upload.name.c_str(), handler);
    m_all_textures.push_back(handler);
    return handler;
}

std::vector<std::uint8_t> textures_builder::charged_data(std::uint32_t handler, const texture_upload& upload)
{
    std::vector<std::uint8_t> data = texture_data(upload);
    // What the back end will make of the record, with the mipmaps the
    // record asks for: the same figure it charges when it makes it.
    const std::uint64_t excused =
        upload.source_hold != nullptr && upload.source_hold->held_in(*m_account) ? upload.source_hold->bytes() : 0;
    m_account->charge(fxr::device_use::texture, handler, fxr::ktx_device_bytes(data.data(), data.size(), upload.mips),
                      {upload.name, excused, upload.charge});
    return data;
}

// After the hand-over handlers continue the frame resources' list, never
// one handed over: the record waits there until the render engine has the
// back end make its texture.
std::uint32_t textures_builder::add_texture(const texture_upload& upload)
{
    const auto handler = static_cast<std::uint32_t>(m_frame_resources.textures.size());
    ::zvl::fxr::texture_info record{};
    apply_sampler_state(upload, record);
    record.name = upload.name;
    if (upload.data.size != 0)
        record.data = charged_data(handler, upload);
    m_frame_resources.textures.push_back(std::move(record));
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
    // Contents are charged with the mipmaps the new state asks for, before
    // the record changes.
    if (upload.data.size != 0) {
        std::vector<std::uint8_t> data = charged_data(texture_handler, upload);
        apply_sampler_state(upload, record);
        record.data = std::move(data);
        return;
    }
    if (upload.mips != record.mipmaps && !record.data.empty())
        m_account->charge(fxr::device_use::texture, texture_handler,
                          fxr::ktx_device_bytes(record.data.data(), record.data.size(), upload.mips),
                          {upload.name, 0, upload.charge});
    apply_sampler_state(upload, record);
}

std::vector<std::uint8_t> textures_builder::texture_data(const texture_upload& upload)
{
    if (upload.is_container)
        return {upload.data.data, upload.data.data + upload.data.size};
    const ktx_meta meta{
        upload.format, upload.width, upload.height, upload.depth, upload.texture_type == 2 ? 6u : 1u, upload.layers, 1};
    return convert_to_ktx(meta, upload.data.data, upload.data.size);
}

void textures_builder::release_texture(std::uint32_t texture_handler)
{
    if (m_handed_over)
        return;
    m_texture_pool.release(texture_handler);
    m_account->release(fxr::device_use::texture, texture_handler);
    std::erase(m_all_textures, texture_handler);
}

void textures_builder::move_to_frame_resources()
{
    m_frame_resources.textures = m_texture_pool.take_resources();
    m_handed_over = true;
}

} // namespace zvl
