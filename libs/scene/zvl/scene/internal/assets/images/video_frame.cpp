/*
 * Turns a decoder's frame into the typed view that the video asset reads, without copying pixels.
 */
#include "zvl/scene/internal/assets/images/video_frame.hpp"

#include <limits>

namespace zvl::assets {

namespace {

// 2,147,483,647 passes unchanged; one more gives 0 rather than a negative size.
std::int32_t to_size(std::uint64_t value)
{
    return value > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
               ? 0
               : static_cast<std::int32_t>(value);
}

} // namespace

// The view borrows the frame's pixels, so the frame must outlive any use of them.
video_frame_view video_frame_view::of(const video_track::frame::p_impl& frame)
{
    const video_track::frame::p_impl::pixel_descriptor pixels = frame.get_pixel_data();
    video_frame_view view;
    view.native_texture = static_cast<std::uint32_t>(frame.get_first_value());
    view.width = to_size(frame.get_value_a());
    view.height = to_size(frame.get_value_b());
    view.pixels = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(pixels[pixels_address]));
    view.size = static_cast<std::size_t>(pixels[pixels_size]);
    view.row_stride = pixels[pixels_row_stride];
    view.components = frame.get_components();
    return view;
}

} // namespace zvl::assets
