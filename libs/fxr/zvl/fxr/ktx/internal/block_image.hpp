#pragma once

// Walks a block-compressed image: checks both buffers against the block
// count first, then decodes block by block into a temporary and copies the
// part that lies inside the image.

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

namespace zvl::fxr::internal {

// a x b, or false when it does not fit in 64 bits.
inline bool multiply(std::uint64_t a, std::uint64_t b, std::uint64_t& product)
{
    return !__builtin_mul_overflow(a, b, &product);
}

// Bytes of ceil(width / block_width) x ceil(height / block_height) blocks,
// and of the width x height decoded pixels; false on overflow.
inline bool image_sizes(std::uint64_t width, std::uint64_t height, std::uint64_t block_width,
                        std::uint64_t block_height, std::uint64_t block_bytes, std::uint64_t pixel_bytes,
                        std::uint64_t& source_bytes, std::uint64_t& destination_bytes)
{
    const std::uint64_t blocks_x = width / block_width + (width % block_width != 0);
    const std::uint64_t blocks_y = height / block_height + (height % block_height != 0);
    std::uint64_t blocks = 0;
    std::uint64_t pixels = 0;
    return multiply(blocks_x, blocks_y, blocks) && multiply(blocks, block_bytes, source_bytes) &&
           multiply(width, height, pixels) && multiply(pixels, pixel_bytes, destination_bytes);
}

// decode_block(const std::uint8_t* block, std::uint8_t* pixels) writes
// BlockWidth x BlockHeight pixels of PixelBytes, row-major.
template <std::uint32_t BlockWidth, std::uint32_t BlockHeight, std::uint32_t BlockBytes, std::uint32_t PixelBytes,
          class DecodeBlock>
bool decode_block_image(std::uint64_t width, std::uint64_t height, std::uint64_t block_bytes, std::uint64_t pixel_bytes,
                        std::span<const std::uint8_t> source, std::span<std::uint8_t> destination,
                        DecodeBlock decode_block)
{
    if (block_bytes != BlockBytes || pixel_bytes != PixelBytes)
        return false;
    if (width == 0 || height == 0)
        return true;
    std::uint64_t source_bytes = 0;
    std::uint64_t destination_bytes = 0;
    if (!image_sizes(width, height, BlockWidth, BlockHeight, BlockBytes, PixelBytes, source_bytes, destination_bytes) ||
        source.size() < source_bytes || destination.size() < destination_bytes)
        return false;

    constexpr std::uint64_t block_row = std::uint64_t{BlockWidth} * PixelBytes;
    std::array<std::uint8_t, BlockWidth * BlockHeight * PixelBytes> pixels;
    const std::uint64_t row_bytes = width * PixelBytes;
    const std::uint8_t* block = source.data();
    std::uint8_t* image = destination.data();
    for (std::uint64_t y = 0; y < height; y += BlockHeight) {
        const std::uint64_t rows = height - y < BlockHeight ? height - y : BlockHeight;
        std::uint8_t* image_row = image + y * row_bytes;
        for (std::uint64_t x = 0; x < width; x += BlockWidth, block += BlockBytes) {
            decode_block(block, pixels.data());
            std::uint8_t* out = image_row + x * PixelBytes;
            if (rows == BlockHeight && width - x >= BlockWidth) {
                // Interior block: whole rows of constant size.
                for (std::uint32_t r = 0; r < BlockHeight; ++r)
                    std::memcpy(out + r * row_bytes, pixels.data() + r * block_row, block_row);
            } else {
                const std::uint64_t columns = width - x < BlockWidth ? width - x : BlockWidth;
                for (std::uint64_t r = 0; r < rows; ++r)
                    std::memcpy(out + r * row_bytes, pixels.data() + r * block_row, columns * PixelBytes);
            }
        }
    }
    return true;
}

} // namespace zvl::fxr::internal
