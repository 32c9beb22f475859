#pragma once

// The pixels a frame touches outside its draws: what a pass begin clears
// and what a copy into a pass writes. Both grow with the pass's area and
// not with anything a draw bound sees, so they are counted on their own.

#include <zvl/fxr/frame_resources.hpp>

#include <cstdint>
#include <memory>

namespace zvl {

namespace interfaces {
class render_target;
}

// The size rule of one pass and the planes its begin clears, enough to
// count its pixels at any output size. Plain data: the encoder keeps one
// per pass of the back end, as the back end built them.
class pass_pixels {
public:
    pass_pixels() = default;
    // `max_side` is the device's largest texture side, which holds the
    // sides derived from the output.
    pass_pixels(const ::zvl::fxr::pass_info& pass, std::uint32_t max_side);

    // Width x height of the pass for the output, as the back end sizes it.
    std::uint64_t area(std::uint32_t output_width, std::uint32_t output_height) const;
    // A begin clears each attachment whose load operation is clear or
    // don't-care; a multisampled attachment is cleared sample by sample,
    // so each of its samples counts as a pixel.
    std::uint64_t begin(std::uint32_t output_width, std::uint32_t output_height) const
    {
        return area(output_width, output_height) * m_cleared_planes;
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
};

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
