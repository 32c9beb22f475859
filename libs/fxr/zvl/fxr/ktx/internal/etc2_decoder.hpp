#pragma once

// CPU decoders of the ETC2 and EAC formats of OpenGL ES 3.0. Blocks cover
// 4 x 4 pixels; an 8-byte block is read as one big-endian 64-bit number and
// its pixel indices run down the columns. Block decoders write 4 x 4 pixels
// row-major (pixel (x, y) at y x 4 + x). Every block decodes: nothing fails
// and nothing is thrown.

#include <cstdint>
#include <span>

namespace zvl::fxr {

// RGB8 ETC2 (ETC1 blocks included): R, G, B and A 255 per pixel.
void etc2_decode_rgb_block(std::span<const std::uint8_t, 8> block, std::span<std::uint8_t, 64> pixels);
// RGB8 with punch-through alpha: transparent pixels are 0, 0, 0, 0.
void etc2_decode_rgb8a1_block(std::span<const std::uint8_t, 8> block, std::span<std::uint8_t, 64> pixels);
// RGBA8 ETC2 EAC: 8-bit EAC alpha block, then an RGB8 ETC2 block.
void etc2_decode_rgba8_block(std::span<const std::uint8_t, 16> block, std::span<std::uint8_t, 64> pixels);
// 11-bit EAC channels as 16-bit little-endian values: unsigned R, signed R,
// and the two-block unsigned and signed RG (R then G per pixel).
void eac_decode_r11_block(std::span<const std::uint8_t, 8> block, std::span<std::uint8_t, 32> pixels);
void eac_decode_signed_r11_block(std::span<const std::uint8_t, 8> block, std::span<std::uint8_t, 32> pixels);
void eac_decode_rg11_block(std::span<const std::uint8_t, 16> block, std::span<std::uint8_t, 64> pixels);
void eac_decode_signed_rg11_block(std::span<const std::uint8_t, 16> block, std::span<std::uint8_t, 64> pixels);

} // namespace zvl::fxr
