#pragma once

#include <cstdint>
#include <span>

namespace zvl::fxr {

// Decodes a whole compressed image: width x height pixels from
// ceil(width / block width) x ceil(height / block height) blocks of
// block_bytes, block rows from the top, into rows of width x
// bytes_per_pixel bytes with no padding. block_bytes and bytes_per_pixel
// are those of the descriptor that named the function. Neither buffer is
// read or written past its span: when the source holds fewer blocks than
// the image needs, the destination is smaller than the image, or the sizes
// are not the decoder's own, nothing is touched and false is returned. A
// width or height of 0 decodes nothing and returns true.
using texture_decode_function = bool (*)(std::uint64_t width, std::uint64_t height, std::uint64_t block_bytes,
                                         std::uint64_t bytes_per_pixel, std::span<const std::uint8_t> source,
                                         std::span<std::uint8_t> destination);

// What the CPU decoder of a GL compressed format produces. All zero when the
// format has no decoder.
struct texture_decoder {
    texture_decode_function decode = nullptr;
    std::uint64_t block_bytes = 0;
    std::uint64_t bytes_per_pixel = 0;
    std::uint32_t type = 0;
    std::uint32_t format = 0;
    std::uint32_t internal_format = 0;
};

// The decoder of a GL compressed internal format: the ETC2 and EAC formats
// and the 28 two-dimensional ASTC formats; every other format gives the
// all-zero descriptor. The sRGB formats decode to the same bytes as their
// linear twins and go up as GL_SRGB8_ALPHA8.
texture_decoder get_texture_decoder(std::uint32_t gl_internal_format);

// Block footprint of the compressed formats whose layout the system knows
// (ETC2, EAC, ASTC): pixels per block in each direction and bytes per
// block. All zero for other formats.
struct compressed_block {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bytes = 0;
};
compressed_block get_compressed_block(std::uint32_t gl_internal_format);

} // namespace zvl::fxr
