#pragma once

#include "zvl/scene/internal/render/fxr_renderer/builders/fxr_resources_manager.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/passes/pass_descriptor.hpp"

#include <zvl/fxr/frame_resources.hpp>
#include <zvl/utils/log.hpp>

#include <cstdint>

namespace zvl {

// Turns render targets into render passes of the frame resources and keeps
// their attachments in step while the effect loads. Every operation on an
// existing pass fails for an unknown pass handler; attachment checks throw
// std::logic_error and conversions std::runtime_error, leaving the record
// being filled as far as it got.
class passes_builder : logged_object {
public:
    passes_builder(::zvl::fxr::frame_resources& frame_resources, fxr_resources_manager& resources_manager);
    ~passes_builder() override;

    // Returns the new pass handler.
    std::uint32_t create_pass(const pass_descriptor& descriptor);
    void add_attachment(std::uint64_t pass_handler, bool is_color, const attachment_descriptor& attachment);
    // The position is ignored for the depth attachment.
    void set_attachment(std::uint64_t pass_handler, std::uint32_t attachment_index, bool is_color,
                        const attachment_descriptor& attachment);
    void remove_attachment(std::uint64_t pass_handler, std::uint32_t attachment_index, bool is_color);

private:
    ::zvl::fxr::pass_info& pass_of(std::uint64_t pass_handler);

    ::zvl::fxr::frame_resources& m_frame_resources;
    fxr_resources_manager& m_resources_manager;
};

} // namespace zvl
