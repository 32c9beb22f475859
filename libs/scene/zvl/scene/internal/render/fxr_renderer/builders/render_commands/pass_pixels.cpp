/*
 * Counts the pixels a pass costs outside its draws. The constructor reduces a back-end pass
 * description to its size rule and a few plane counts, which stay fixed; area applies the size
 * rule to whatever output it is given, so one object serves while the output changes. pixels_now
 * builds such an object on demand for a single render target, from the pass its engine's resources
 * hold at that moment.
 */
#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/pass_pixels.hpp"

#include "zvl/scene/fxr_render_engine.hpp"
#include "zvl/scene/internal/assets/gpu_limits.hpp"
#include "zvl/scene/internal/assets/images/attachment.hpp"
#include "zvl/scene/internal/assets/render_target.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/assets_builder.hpp"

#include <zvl/fxr/fxr_gl/gl_pass.hpp>

#include <algorithm>

namespace zvl {

namespace {

// The back end clears on a begin for these load operations.
bool cleared_on_begin(std::uint32_t load_op)
{
    return load_op == static_cast<std::uint32_t>(::zvl::fxr::load_operation::dont_care) ||
           load_op == static_cast<std::uint32_t>(::zvl::fxr::load_operation::clear);
}

} // namespace

// With 4 samples, two cleared colour attachments and a cleared depth attachment give 3 x 4 = 12
// cleared planes and 4 resolved ones. A begin of such a pass at 100 x 100 without mipmaps then
// counts 120000 + 40000 pixels.
pass_pixels::pass_pixels(const ::zvl::fxr::pass_info& pass, std::uint32_t max_side, std::uint32_t mipmapped)
    : m_width(pass.width_), m_height(pass.height_), m_scale(pass.scale_), m_max_side(std::max(max_side, 1u)),
      m_mipmapped(mipmapped)
{
    std::uint32_t cleared = 0;
    for (const ::zvl::fxr::attachment_info& attachment : pass.color_attachments_)
        cleared += cleared_on_begin(attachment.load_op) ? 1 : 0;
    if (pass.depth_attachment_ && cleared_on_begin(pass.depth_attachment_->load_op))
        ++cleared;
    // Fewer than two samples make a plain pass.
    m_cleared_planes = cleared * std::max(pass.samples_count_, 1u);
    // The resolve copies the first colour attachment's samples.
    if (pass.samples_count_ >= 2 && !pass.color_attachments_.empty())
        m_resolved_planes = pass.samples_count_;
}

// Images of another type and attachments whose texture handle is still negative are left out, even
// if they ask for mipmaps.
std::uint32_t mipmapped_attachments(const assets::render_target& target)
{
    std::uint32_t mipmapped = 0;
    for (const auto& image : target.get_attachments()) {
        const auto* attached = dynamic_cast<const assets::attachment*>(image.get());
        if (attached != nullptr && attached->get_info().generate_mipmaps && attached->get_texture_handle() >= 0)
            ++mipmapped;
    }
    return mipmapped;
}

std::uint64_t pass_pixels::area(std::uint32_t output_width, std::uint32_t output_height) const
{
    // The back end has no output of size 0.
    const auto [width, height] = ::zvl::fxr::gl_pass_size(m_width, m_height, m_scale, std::max(output_width, 1u),
                                                          std::max(output_height, 1u), m_max_side);
    // Widened before the multiplication: 65536 x 65536 would wrap to 0 in 32 bits.
    return std::uint64_t{width} * height;
}

target_pixels pixels_now(const std::shared_ptr<interfaces::render_target>& target)
{
    const auto* own = dynamic_cast<const assets::render_target*>(target.get());
    if (own == nullptr)
        return {};
    fxr_render_engine& engine = own->render_engine();
    assets_builder& builder = engine.get_assets_builder();
    // The handle leads to a pass view, and the view's own pass number indexes the back end's list;
    // at() throws if that number is out of range.
    const pass_view& view = builder.get_resources_manager().get_pass(static_cast<std::uint64_t>(own->pass_handle()));
    const pass_pixels pass(builder.get_resources().passes.at(view.pass),
                           static_cast<std::uint32_t>(std::max(assets::current_gpu_limits().max_texture_size, 1)),
                           mipmapped_attachments(*own));
    const extent output = engine.effect_size();
    return {pass.begin(output.width, output.height), pass.copy(output.width, output.height)};
}

} // namespace zvl
