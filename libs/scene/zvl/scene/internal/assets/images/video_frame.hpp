#pragma once

#include <zvl/audio_player/video_track.hpp>

#include <cstddef>
#include <cstdint>

namespace zvl::assets {

// How a decoded frame of a video track describes its picture, as decoders
// fill it and the video asset reads it:
// - first value: the OpenGL texture that holds the picture (0: none);
// - value a and value b: width and height in pixels;
// - pixel data: [0] the address of the first pixel row, [1] the byte count,
//   [2] the bytes per row (0: rows packed), the rest unused;
// - components: the channel order of the pixels, 0 RGBA, 1 BGRA;
// - flag: whether the picture is ready to be shown (a decoder may hand a
//   frame over before its GPU work has finished).
struct video_frame_view {
    enum pixel_slot : std::size_t { pixels_address = 0, pixels_size = 1, pixels_row_stride = 2 };
    enum class order : std::int32_t { rgba = 0, bgra = 1 };

    std::uint32_t native_texture = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    const std::uint8_t* pixels = nullptr;
    std::size_t size = 0;
    std::uint64_t row_stride = 0;
    std::int32_t components = 0;

    static video_frame_view of(const video_track::frame::p_impl& frame);
};

} // namespace zvl::assets
