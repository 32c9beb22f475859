#pragma once

// Compressed test data: random blocks that reach every decoding path, and
// the same image decoded by Mesa (uploaded with glCompressedTexImage2D and
// read back with glGetTexImage) as the independent reference.

#include <zvl/fxr/gl/gl_functions.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace zvl::test {

// A compressed format as the tests see it, written independently of the
// decoder table: footprint, block size, and how its decoded pixels are read
// back from GL.
struct compressed_format {
    const char* name;
    GLenum internal_format;
    std::uint32_t block_width;
    std::uint32_t block_height;
    std::uint32_t block_bytes;
    GLenum read_format;
    GLenum read_type;
    std::uint32_t pixel_bytes;
    bool astc;
};

inline std::vector<compressed_format> etc_formats()
{
    return {
        {"R11_EAC", 0x9270, 4, 4, 8, GL_RED, GL_UNSIGNED_SHORT, 2, false},
        {"SIGNED_R11_EAC", 0x9271, 4, 4, 8, GL_RED, GL_SHORT, 2, false},
        {"RG11_EAC", 0x9272, 4, 4, 16, GL_RG, GL_UNSIGNED_SHORT, 4, false},
        {"SIGNED_RG11_EAC", 0x9273, 4, 4, 16, GL_RG, GL_SHORT, 4, false},
        {"RGB8_ETC2", 0x9274, 4, 4, 8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false},
        {"SRGB8_ETC2", 0x9275, 4, 4, 8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false},
        {"RGB8_PUNCHTHROUGH_ALPHA1_ETC2", 0x9276, 4, 4, 8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false},
        {"SRGB8_PUNCHTHROUGH_ALPHA1_ETC2", 0x9277, 4, 4, 8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false},
        {"RGBA8_ETC2_EAC", 0x9278, 4, 4, 16, GL_RGBA, GL_UNSIGNED_BYTE, 4, false},
        {"SRGB8_ALPHA8_ETC2_EAC", 0x9279, 4, 4, 16, GL_RGBA, GL_UNSIGNED_BYTE, 4, false},
    };
}

inline std::vector<compressed_format> astc_formats()
{
    static constexpr std::uint32_t footprints[14][2] = {{4, 4},  {5, 4},   {5, 5},   {6, 5},  {6, 6},
                                                        {8, 5},  {8, 6},   {8, 8},   {10, 5}, {10, 6},
                                                        {10, 8}, {10, 10}, {12, 10}, {12, 12}};
    static const char* names[2][14] = {
        {"ASTC_4x4", "ASTC_5x4", "ASTC_5x5", "ASTC_6x5", "ASTC_6x6", "ASTC_8x5", "ASTC_8x6", "ASTC_8x8", "ASTC_10x5",
         "ASTC_10x6", "ASTC_10x8", "ASTC_10x10", "ASTC_12x10", "ASTC_12x12"},
        {"SRGB_ASTC_4x4", "SRGB_ASTC_5x4", "SRGB_ASTC_5x5", "SRGB_ASTC_6x5", "SRGB_ASTC_6x6", "SRGB_ASTC_8x5",
         "SRGB_ASTC_8x6", "SRGB_ASTC_8x8", "SRGB_ASTC_10x5", "SRGB_ASTC_10x6", "SRGB_ASTC_10x8", "SRGB_ASTC_10x10",
         "SRGB_ASTC_12x10", "SRGB_ASTC_12x12"}};
    std::vector<compressed_format> formats;
    for (int srgb = 0; srgb < 2; ++srgb)
        for (std::uint32_t i = 0; i < 14; ++i)
            formats.push_back({names[srgb][i], (srgb ? 0x93D0u : 0x93B0u) + i, footprints[i][0], footprints[i][1], 16,
                               GL_RGBA, GL_UNSIGNED_BYTE, 4, true});
    return formats;
}

inline void set_bits(std::uint8_t* block, unsigned position, unsigned count, std::uint64_t value)
{
    for (unsigned i = 0; i < count; ++i) {
        const unsigned bit = position + i;
        const auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
        if ((value >> i) & 1)
            block[bit / 8] |= mask;
        else
            block[bit / 8] &= static_cast<std::uint8_t>(~mask);
    }
}

// A random ASTC block, steered so that a good share decodes: void-extent
// blocks (valid extents half of the time), and blocks with random block
// modes, partitions and endpoint data whose colour endpoint modes are
// patched to LDR ones (one shared mode when there are several partitions).
// Partitions with their own modes come from encoded images instead: their
// extra mode bits sit below the weights, where a patch could not reach
// without decoding the block mode.
inline std::array<std::uint8_t, 16> random_astc_block(std::mt19937_64& rng)
{
    std::array<std::uint8_t, 16> block;
    for (auto& b : block)
        b = static_cast<std::uint8_t>(rng());
    static constexpr unsigned ldr_modes[] = {0, 1, 4, 5, 6, 8, 9, 10, 12, 13};
    const unsigned ldr = ldr_modes[rng() % 10];
    if (rng() % 8 == 0) {
        set_bits(block.data(), 0, 9, 0x1FC);
        if (rng() % 4 != 0)
            set_bits(block.data(), 9, 1, 0);
        if (rng() % 2 == 0)
            set_bits(block.data(), 12, 52, ~std::uint64_t{0});
    } else if ((block[1] >> 3 & 3) == 0) {
        set_bits(block.data(), 13, 4, ldr);
    } else {
        set_bits(block.data(), 23, 2, 0);
        set_bits(block.data(), 25, 4, ldr);
    }
    return block;
}

// A random image of `blocks` compressed blocks of the format.
inline std::vector<std::uint8_t> random_blocks(const compressed_format& format, std::size_t blocks,
                                               std::mt19937_64& rng)
{
    std::vector<std::uint8_t> data(blocks * format.block_bytes);
    for (std::size_t i = 0; i < blocks; ++i) {
        if (format.astc) {
            const auto block = random_astc_block(rng);
            std::copy(block.begin(), block.end(), data.begin() + static_cast<std::ptrdiff_t>(i * 16));
        } else {
            for (std::uint32_t b = 0; b < format.block_bytes; ++b)
                data[i * format.block_bytes + b] = static_cast<std::uint8_t>(rng());
        }
    }
    return data;
}

// Mesa's decoding of a width x height image of the format: rows from the
// first block row on, tightly packed. Needs a current context with the
// entry points loaded.
inline std::vector<std::uint8_t> mesa_decode(const compressed_format& format, std::uint32_t width, std::uint32_t height,
                                             std::span<const std::uint8_t> data)
{
    GLuint texture = 0;
    gl::glGenTextures(1, &texture);
    gl::glBindTexture(GL_TEXTURE_2D, texture);
    gl::glCompressedTexImage2D(GL_TEXTURE_2D, 0, format.internal_format, static_cast<GLsizei>(width),
                               static_cast<GLsizei>(height), 0, static_cast<GLsizei>(data.size()), data.data());
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * format.pixel_bytes);
    gl::glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl::glGetTexImage(GL_TEXTURE_2D, 0, format.read_format, format.read_type, pixels.data());
    gl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl::glDeleteTextures(1, &texture);
    return pixels;
}

// A random ASTC image of `blocks` blocks in which three blocks of four are
// ones Mesa decodes (not all texels in the error colour) and the rest are
// taken as they come: most random block modes do not fit a footprint, so
// candidates are sifted through Mesa first.
inline std::vector<std::uint8_t> decodable_astc_blocks(const compressed_format& format, std::size_t blocks,
                                                       std::mt19937_64& rng)
{
    constexpr std::uint32_t row_blocks = 64;
    const std::size_t wanted_decodable = blocks * 3 / 4;
    std::vector<std::uint8_t> decodable;
    std::vector<std::uint8_t> others;
    while (decodable.size() < wanted_decodable * 16 || others.size() < (blocks - wanted_decodable) * 16) {
        const std::vector<std::uint8_t> candidates = random_blocks(format, row_blocks * row_blocks, rng);
        const std::vector<std::uint8_t> decoded =
            mesa_decode(format, row_blocks * format.block_width, row_blocks * format.block_height, candidates);
        for (std::uint32_t i = 0; i < row_blocks * row_blocks; ++i) {
            const std::uint32_t bx = i % row_blocks;
            const std::uint32_t by = i / row_blocks;
            bool error_colour = true;
            for (std::uint32_t y = 0; y < format.block_height && error_colour; ++y) {
                for (std::uint32_t x = 0; x < format.block_width && error_colour; ++x) {
                    const std::size_t texel =
                        ((std::size_t{by} * format.block_height + y) * row_blocks * format.block_width +
                         bx * format.block_width + x) *
                        4;
                    error_colour = decoded[texel] == 0xFF && decoded[texel + 1] == 0 && decoded[texel + 2] == 0xFF &&
                                   decoded[texel + 3] == 0xFF;
                }
            }
            std::vector<std::uint8_t>& pool = error_colour ? others : decodable;
            pool.insert(pool.end(), candidates.begin() + i * 16, candidates.begin() + (i + 1) * 16);
        }
    }
    decodable.resize(wanted_decodable * 16);
    decodable.insert(decodable.end(), others.begin(),
                     others.begin() + static_cast<std::ptrdiff_t>((blocks - wanted_decodable) * 16));
    // Mix the two kinds over the image.
    for (std::size_t i = blocks - 1; i > 0; --i)
        std::swap_ranges(decodable.begin() + static_cast<std::ptrdiff_t>(i * 16),
                         decodable.begin() + static_cast<std::ptrdiff_t>(i * 16 + 16),
                         decodable.begin() + static_cast<std::ptrdiff_t>(rng() % (i + 1) * 16));
    return decodable;
}

} // namespace zvl::test
