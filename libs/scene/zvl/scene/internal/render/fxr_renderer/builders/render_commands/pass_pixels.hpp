#pragma once

// The pixels a frame touches outside its draws: what a pass begin clears,
// what the pass's end does (a multisampled pass resolves its samples, an
// attachment with mipmaps has its chain made again) and what a copy into a
// pass writes. All grow with the pass's area and not with anything a draw
// bound sees, so they are counted on their own.

#include <zvl/fxr/frame_resources.hpp>

#include <cstdint>
#include <memory>

namespace zvl {

namespace interfaces {
class render_target;
}
namespace assets {
class render_target;
}

// The size rule of one pass and the planes its begin clears, enough to
// count its pixels at any output size. Plain data: the encoder keeps one
// per pass of the back end, as the back end built them.
class pass_pixels {
public:
    pass_pixels() = default;
    // `max_side` is the device's largest texture side, which holds the
    // sides derived from the output; `mipmapped` of the pass's colour
    // attachments have their mip chain made at each end of the pass.
    pass_pixels(const ::zvl::fxr::pass_info& pass, std::uint32_t max_side, std::uint32_t mipmapped = 0);

    // Width x height of the pass for the output, as the back end sizes it.
    std::uint64_t area(std::uint32_t output_width, std::uint32_t output_height) const;
    // A begin clears each attachment whose load operation is clear or
    // don't-care; a multisampled attachment is cleared sample by sample,
    // so each of its samples counts as a pixel. Every pass begun ends, and
    // its end is counted with its begin: a multisampled pass reads each
    // sample of its colour to resolve it, and each attachment with mipmaps
    // is read and its chain written (a third of its pixels more).
    std::uint64_t begin(std::uint32_t output_width, std::uint32_t output_height) const
    {
        const std::uint64_t pixels = area(output_width, output_height);
        return pixels * m_cleared_planes + pixels * m_resolved_planes + (pixels + pixels / 3) * m_mipmapped;
    }
    // A copy writes every pixel of the destination pass.
    std::uint64_t copy(std::uint32_t output_width, std::uint32_t output_height) const
    {
        return area(output_width, output_height);
    }
    // Attachments cleared at a begin, times the samples of each.
    std::uint32_t cleared_planes() const noexcept { return m_cleared_planes; }

private:
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    float m_scale = 0.0f;
    std::uint32_t m_max_side = 1;
    std::uint32_t m_cleared_planes = 0;
    std::uint32_t m_resolved_planes = 0;
    std::uint32_t m_mipmapped = 0;
};

// The colour attachments of the target asking for mipmaps.
std::uint32_t mipmapped_attachments(const assets::render_target& target);

// What a begin of a render target's pass and a copy into it touch.
struct target_pixels {
    std::uint64_t begin = 0;
    std::uint64_t copy = 0;
};

// The target's pass as it is described now, a size derived from the output
// taken at the effect's size now. Nothing for a target of another
// implementation, which has no pass the encoder could begin.
target_pixels pixels_now(const std::shared_ptr<interfaces::render_target>& target);

} // namespace zvl
