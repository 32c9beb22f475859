#pragma once

// CPU decoder of two-dimensional LDR ASTC blocks into 8-bit RGBA texels.
// HDR content and three-dimensional blocks are not decoded: such blocks,
// reserved encodings and blocks the format forbids come out in the error
// colour, opaque magenta.

#include "zvl/fxr/ktx/internal/block_image.hpp"

#include <cstdint>
#include <span>

namespace zvl::fxr {

// The two-dimensional footprints (width, height), in the order of the GL
// enumeration (GL_COMPRESSED_RGBA_ASTC_4x4_KHR on).
inline constexpr unsigned astc_footprints[14][2] = {{4, 4}, {5, 4},  {5, 5},  {6, 5},  {6, 6},   {8, 5},   {8, 6},
                                                    {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};

// Decodes one 16-byte block of the block_width x block_height footprint
// (each 4..12) into `out`, row-major, 4 bytes R, G, B, A per texel. srgb
// selects how endpoints widen to 16 bits; the bytes stay sRGB-encoded.
// Returns true for a decoded block, false for a rejected one, which then
// holds the error colour in every texel. Writes nothing and returns false
// when the footprint is not one of the above or `out` is smaller than it.
bool astc_decode_block(std::span<std::uint8_t> out, std::span<const std::uint8_t, 16> block, bool srgb,
                       unsigned block_width, unsigned block_height);

// Whole-image decoder of one footprint and colour space (see
// texture_decode_function). block_bytes must be 16 and bytes_per_pixel 4.
// A rejected block shows as a magenta footprint; the rest decodes normally.
template <unsigned BlockWidth, unsigned BlockHeight, bool Srgb>
bool decode_astc_image(std::uint64_t width, std::uint64_t height, std::uint64_t block_bytes,
                       std::uint64_t bytes_per_pixel, std::span<const std::uint8_t> source,
                       std::span<std::uint8_t> destination)
{
    return internal::decode_block_image<BlockWidth, BlockHeight, 16, 4>(
        width, height, block_bytes, bytes_per_pixel, source, destination,
        [](const std::uint8_t* block, std::uint8_t* texels) {
            astc_decode_block({texels, BlockWidth * BlockHeight * 4}, std::span<const std::uint8_t, 16>(block, 16),
                              Srgb, BlockWidth, BlockHeight);
        });
}

} // namespace zvl::fxr
