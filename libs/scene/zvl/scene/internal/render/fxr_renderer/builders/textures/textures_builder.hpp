#pragma once

#include "zvl/scene/internal/render/fxr_renderer/builders/textures/texture_upload.hpp"
#include "zvl/scene/internal/render/fxr_renderer/resources_pool.hpp"

#include <zvl/fxr/device_account.hpp>
#include <zvl/fxr/frame_resources.hpp>
#include <zvl/utils/log.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace zvl {

// One texture record per GPU texture while an effect loads: its sampler
// state and its contents as a KTX container (raw pixels are wrapped into
// one). At the GPU build the records move into the frame resources.
class textures_builder : logged_object {
public:
    // Charges what each record will hold at the device to `account` (null:
    // an account without a limit).
    explicit textures_builder(::zvl::fxr::frame_resources& frame_resources,
                              std::shared_ptr<fxr::device_account> account = nullptr);
    ~textures_builder() override;

    // The new texture handler; handlers released earlier are reused, the
    // last released first. After the hand-over the record is appended to
    // the frame resources' textures and its position is the handler. An
    // upload with data is charged to the device account, in the bytes the
    // device will hold for the record, on the upload's terms
    // (zvl::limit_error past it, nothing made).
    std::uint32_t create_texture(const texture_upload& upload);

    // New sampler state and, when the upload has data, new contents,
    // charged as create_texture charges them. Throws std::logic_error for a
    // handler the pool does not hold live (after the hand-over,
    // std::out_of_range for one past the frame resources' textures); a
    // failing conversion or a refusal leaves the contents as they were.
    void update_texture(std::uint32_t texture_handler, const texture_upload& upload);

    // The record's data for the upload: the container itself, or raw
    // pixels wrapped into one.
    static std::vector<std::uint8_t> texture_data(const texture_upload& upload);

    // An image destroyed before the hand-over gives its handler back, and
    // its charge. Does nothing after the hand-over: the texture stays.
    void release_texture(std::uint32_t texture_handler);

    // Moves every record (released positions with their placeholders) into
    // the frame resources' textures.
    void move_to_frame_resources();

    bool handed_over() const noexcept { return m_handed_over; }
    const std::vector<std::uint32_t>& all_textures() const noexcept { return m_all_textures; }
    resources_pool<::zvl::fxr::texture_info>& pool() noexcept { return m_texture_pool; }
    // The effect's device memory; shared with the back end and with what
    // holds bytes apart (image resources), which may outlive the builder.
    fxr::device_account& account() noexcept { return *m_account; }
    const fxr::device_account& account() const noexcept { return *m_account; }
    const std::shared_ptr<fxr::device_account>& shared_account() const noexcept { return m_account; }

private:
    std::uint32_t add_texture(const texture_upload& upload);
    // The upload's contents as the record keeps them, charged to the
    // handler with the mipmaps the upload asks for.
    std::vector<std::uint8_t> charged_data(std::uint32_t handler, const texture_upload& upload);

    resources_pool<::zvl::fxr::texture_info> m_texture_pool;
    ::zvl::fxr::frame_resources& m_frame_resources;
    std::vector<std::uint32_t> m_all_textures;
    std::shared_ptr<fxr::device_account> m_account;
    bool m_handed_over = false;
};

} // namespace zvl
