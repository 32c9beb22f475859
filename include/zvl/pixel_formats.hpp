#pragma once

#include <cstdint>

namespace zvl {

namespace interfaces {

// Interleaved 8-bit layouts.
enum class pixel_format : std::int32_t { rgb = 0, rgba = 1, bgr = 2, bgra = 3, argb = 4 };

} // namespace interfaces

// The high byte names the family: 1 interleaved 8-bit, 2 two-plane YUV,
// 4 three-plane YUV.
enum class pixel_buffer_format : std::uint32_t {
    bpc8_rgb = 0x101,
    bpc8_bgr = 0x102,
    bpc8_rgba = 0x103,
    bpc8_bgra = 0x104,
    bpc8_argb = 0x105,
    nv12 = 0x201,
    i420 = 0x401,
};

// How far the stored pixels must be turned clockwise to be upright.
enum class camera_orientation : std::int32_t { deg_0 = 0, deg_90 = 1, deg_180 = 2, deg_270 = 3 };

enum class color_std : std::int32_t { bt601 = 0, bt709 = 1 };

// video: luma 16..235, chroma 16..240; full: 0..255.
enum class color_range : std::int32_t { video = 0, full = 1 };

} // namespace zvl
