/*
 * Writes render pass records into the frame resources and edits their attachments afterwards.
 * Creation appends a record, fills it from the descriptor and only then registers a handler for it
 * in the resources manager. The other operations go from that handler to the record's index and
 * then change the color list or the optional depth attachment in place. All attachment values pass
 * through one conversion helper, which can throw midway.
 */
#include "zvl/scene/internal/render/fxr_renderer/builders/passes/passes_builder.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/internal/render/fxr_renderer/misc/types_casts.hpp"

#include <zvl/utils/errors.hpp>

#include <stdexcept>

namespace zvl {

namespace {

namespace errors = scene_errors::passes_builder;

// Fills the record in conversion order; a failing conversion leaves the
// fields before it written.
void fill(::zvl::fxr::attachment_info& record, const attachment_descriptor& descriptor)
{
    record.format = static_cast<std::uint32_t>(fxr_attachment_format_cast(descriptor.format));
    record.load_op = static_cast<std::uint32_t>(fxr_load_operation_cast(descriptor.load_op));
    record.store_op = static_cast<std::uint32_t>(fxr_store_operation_cast(descriptor.store_op));
    record.clear_color = descriptor.clear_color;
    record.texture = descriptor.texture;
}

} // namespace

passes_builder::passes_builder(::zvl::fxr::frame_resources& frame_resources, fxr_resources_manager& resources_manager)
    : logged_object("passes_builder"), m_frame_resources(frame_resources), m_resources_manager(resources_manager)
{}

passes_builder::~passes_builder() = default;

::zvl::fxr::pass_info& passes_builder::pass_of(std::uint64_t pass_handler)
{
    // The handler selects the manager's entry, and that entry holds the index into the frame's
    // passes. The two numbers can differ, so a handler must not index the passes directly.
    return m_frame_resources.passes.at(m_resources_manager.get_pass(pass_handler).pass);
}

std::uint32_t passes_builder::create_pass(const pass_descriptor& descriptor)
{
    // Taken before the append, so it is the index of the record added next.
    const auto position = static_cast<std::uint32_t>(m_frame_resources.passes.size());
    m_frame_resources.passes.emplace_back();
    // Each step re-reads the record: nothing else appends to the passes
    // while it is filled, but a reference must not outlive a reallocation.
    const auto pass = [&]() -> ::zvl::fxr::pass_info& { return m_frame_resources.passes[position]; };
    pass().width_ = descriptor.width;
    pass().height_ = descriptor.height;
    pass().scale_ = descriptor.scale;
    pass().samples_count_ = descriptor.samples_count;
    pass().name_ = descriptor.name;
    // Attachments keep the descriptor's order, and their positions are the indices set_attachment
    // and remove_attachment take.
    for (const attachment_descriptor& attachment : descriptor.color_attachments)
        fill(pass().color_attachments_.emplace_back(), attachment);
    if (descriptor.depth_attachment)
        fill(pass().depth_attachment_.emplace(), *descriptor.depth_attachment);
    log_info(tag(), "pass %s fxr resources created. pass id: %d", descriptor.name.c_str(), static_cast<int>(position));
    // Registered only once every conversion has succeeded. Starting from empty, a first creation
    // that throws leaves record 0 without a handler, and the next pass gets position 1 but handler
    // 0.
    m_resources_manager.passes.push_back({descriptor.name, position});
    return static_cast<std::uint32_t>(m_resources_manager.passes.size() - 1);
}

void passes_builder::add_attachment(std::uint64_t pass_handler, bool is_color, const attachment_descriptor& attachment)
{
    ::zvl::fxr::pass_info& fxr_pass = pass_of(pass_handler);
    if (is_color) {
        // The attachment is appended before its conversion, so a throw leaves a partly filled one
        // at the end of the list.
        fill(fxr_pass.color_attachments_.emplace_back(), attachment);
        return;
    }
    // Checked first because emplace on a filled optional would replace the present attachment.
    if (fxr_pass.depth_attachment_)
        raise<std::logic_error>(errors::k_source, errors::k_depth_present_line, errors::k_depth_present);
    fill(fxr_pass.depth_attachment_.emplace(), attachment);
}

void passes_builder::set_attachment(std::uint64_t pass_handler, std::uint32_t attachment_index, bool is_color,
                                    const attachment_descriptor& attachment)
{
    ::zvl::fxr::pass_info& fxr_pass = pass_of(pass_handler);
    if (is_color) {
        // With two color attachments, indices 0 and 1 pass and 2 throws before anything is
        // written.
        if (attachment_index >= fxr_pass.color_attachments_.size())
            raise<std::logic_error>(errors::k_source, errors::k_set_color_index_line, errors::k_color_index);
        fill(fxr_pass.color_attachments_[attachment_index], attachment);
        return;
    }
    if (!fxr_pass.depth_attachment_)
        raise<std::logic_error>(errors::k_source, errors::k_set_depth_missing_line, errors::k_depth_missing);
    fill(*fxr_pass.depth_attachment_, attachment);
}

void passes_builder::remove_attachment(std::uint64_t pass_handler, std::uint32_t attachment_index, bool is_color)
{
    ::zvl::fxr::pass_info& fxr_pass = pass_of(pass_handler);
    if (is_color) {
        if (attachment_index >= fxr_pass.color_attachments_.size())
            raise<std::logic_error>(errors::k_source, errors::k_remove_color_index_line, errors::k_color_index);
        // Later attachments move down by one: after removing index 1 of three, the former index 2
        // is index 1.
        fxr_pass.color_attachments_.erase(fxr_pass.color_attachments_.begin() + attachment_index);
        return;
    }
    if (!fxr_pass.depth_attachment_)
        raise<std::logic_error>(errors::k_source, errors::k_remove_depth_missing_line, errors::k_depth_missing);
    // With the optional empty again, add_attachment accepts a new depth attachment.
    fxr_pass.depth_attachment_.reset();
}

} // namespace zvl
