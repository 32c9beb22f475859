#pragma once

#include "zvl/scene/internal/render/fxr_renderer/builders/textures/image_budget.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/textures/texture_upload.hpp"
#include "zvl/scene/internal/render/fxr_renderer/resources_pool.hpp"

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
    explicit textures_builder(::zvl::fxr::frame_resources& frame_resources);
    ~textures_builder() override;

    // The new texture handler; handlers released earlier are reused, the
    // last released first. After the hand-over the record is appended to
    // the frame resources' textures and its position is the handler. An
    // upload with data is charged to the budget (zvl::limit_error past it,
    // nothing made).
    std::uint32_t create_texture(const texture_upload& upload);

    // New sampler state and, when the upload has data, new contents.
    // Throws std::logic_error for a handler the pool does not hold live
    // (after the hand-over, std::out_of_range for one past the frame
    // resources' textures); a failing conversion leaves the contents as
    // they were.
    void update_texture(std::uint32_t texture_handler, const texture_upload& upload);

    // Fills the record's data from the upload; an upload without data
    // leaves it as it is.
    virtual void set_texture_data(const texture_upload& upload, ::zvl::fxr::texture_info& record);

    // An image destroyed before the hand-over gives its handler back, and
    // its charge. Does nothing after the hand-over: the texture stays.
    void release_texture(std::uint32_t texture_handler);

    // Moves every record (released positions with their placeholders) into
    // the frame resources' textures.
    void move_to_frame_resources();

    bool handed_over() const noexcept { return m_handed_over; }
    const std::vector<std::uint32_t>& all_textures() const noexcept { return m_all_textures; }
    resources_pool<::zvl::fxr::texture_info>& pool() noexcept { return m_texture_pool; }
    // The bytes the effect's textures hold, by handler, and those held
    // apart from them.
    image_budget& budget() noexcept { return *m_budget; }
    const image_budget& budget() const noexcept { return *m_budget; }
    // Shared with what holds bytes apart (image resources), which may
    // outlive the builder.
    const std::shared_ptr<image_budget>& shared_budget() const noexcept { return m_budget; }

private:
    std::uint32_t add_texture(const texture_upload& upload);

    resources_pool<::zvl::fxr::texture_info> m_texture_pool;
    ::zvl::fxr::frame_resources& m_frame_resources;
    std::vector<std::uint32_t> m_all_textures;
    std::shared_ptr<image_budget> m_budget = std::make_shared<image_budget>(image_budget::default_limit());
    bool m_handed_over = false;
};

} // namespace zvl
