#include <zvl/fxr/ktx/internal/etc2_decoder.hpp>
#include <zvl/fxr/ktx/texture_decoder.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using namespace zvl;
using bytes = std::vector<std::uint8_t>;

// Individual-mode block of one flat colour: both sub-blocks base (c, c, c)
// in 4 bits, codeword 0, every pixel index 0 (+2).
bytes flat_block(std::uint8_t c4)
{
    const auto nibbles = static_cast<std::uint8_t>(c4 << 4 | c4);
    return {nibbles, nibbles, nibbles, 0, 0, 0, 0, 0};
}

std::uint16_t u16(const bytes& b, std::size_t pixel)
{
    return static_cast<std::uint16_t>(b[pixel * 2] | b[pixel * 2 + 1] << 8);
}

TEST(etc2_decoder, the_image_walk_keeps_the_pixels_inside_the_image_and_reads_exactly_its_blocks)
{
    const fxr::texture_decoder rgb8 = fxr::get_texture_decoder(0x9274);
    struct size_case {
        std::uint32_t width, height, blocks;
    };
    for (const size_case c : {size_case{1, 1, 1}, size_case{4, 4, 1}, size_case{8, 4, 2}, size_case{5, 5, 4}}) {
        // Block i is flat grey (i + 1) x 17 + 2; exactly the blocks needed.
        bytes source;
        for (std::uint32_t i = 0; i < c.blocks; ++i) {
            const bytes block = flat_block(static_cast<std::uint8_t>(i + 1));
            source.insert(source.end(), block.begin(), block.end());
        }
        bytes image(std::size_t{c.width} * c.height * 4, 0xEE);
        ASSERT_TRUE(rgb8.decode(c.width, c.height, 8, 4, source, image));
        const std::uint32_t blocks_x = (c.width + 3) / 4;
        for (std::uint32_t y = 0; y < c.height; ++y) {
            for (std::uint32_t x = 0; x < c.width; ++x) {
                const std::uint32_t block = y / 4 * blocks_x + x / 4;
                const auto grey = static_cast<std::uint8_t>((block + 1) * 17 + 2);
                const std::size_t at = (std::size_t{y} * c.width + x) * 4;
                EXPECT_EQ(bytes(image.begin() + at, image.begin() + at + 4), (bytes{grey, grey, grey, 255}))
                    << c.width << "x" << c.height << " pixel " << x << "," << y;
            }
        }
        // One block short, or one byte short of the image: refused untouched.
        bytes untouched(image.size(), 0xEE);
        bytes out = untouched;
        EXPECT_FALSE(rgb8.decode(c.width, c.height, 8, 4, std::span(source).first(source.size() - 1), out));
        EXPECT_FALSE(rgb8.decode(c.width, c.height, 8, 4, source, std::span(out).first(out.size() - 1)));
        EXPECT_FALSE(rgb8.decode(c.width, c.height, 16, 4, source, out)) << "block size not the decoder's";
        EXPECT_EQ(out, untouched);
    }
    // An empty image reads and writes nothing.
    EXPECT_TRUE(rgb8.decode(0, 7, 8, 4, {}, {}));
    EXPECT_TRUE(rgb8.decode(7, 0, 8, 4, {}, {}));
}

TEST(etc2_decoder, r11_values_clamp_to_the_11_bit_range_and_widen_to_16_bits)
{
    std::array<std::uint8_t, 32> out{};
    // Base 255, multiplier 15, row 0, every index 7 (+14): clamps to 2047.
    fxr::eac_decode_r11_block(std::array<std::uint8_t, 8>{0xFF, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, out);
    EXPECT_EQ(u16(bytes(out.begin(), out.end()), 0), 65535);
    // Base 0, multiplier 15, every index 0 (-3): clamps to 0.
    fxr::eac_decode_r11_block(std::array<std::uint8_t, 8>{0x00, 0xF0, 0, 0, 0, 0, 0, 0}, out);
    EXPECT_EQ(u16(bytes(out.begin(), out.end()), 15), 0);
    // Base 10, multiplier 0: the plain modifier -3 is added once:
    // 84 - 3 = 81, widened as (81 << 5) | (81 >> 6).
    fxr::eac_decode_r11_block(std::array<std::uint8_t, 8>{10, 0x00, 0, 0, 0, 0, 0, 0}, out);
    EXPECT_EQ(u16(bytes(out.begin(), out.end()), 5), (81 << 5) | (81 >> 6));
}

TEST(etc2_decoder, a_signed_base_of_minus_128_decodes_as_minus_127)
{
    std::array<std::uint8_t, 32> stored_128{};
    std::array<std::uint8_t, 32> stored_127{};
    fxr::eac_decode_signed_r11_block(std::array<std::uint8_t, 8>{0x80, 0x00, 0, 0, 0, 0, 0, 0}, stored_128);
    fxr::eac_decode_signed_r11_block(std::array<std::uint8_t, 8>{0x81, 0x00, 0, 0, 0, 0, 0, 0}, stored_127);
    EXPECT_EQ(stored_128, stored_127);
    // -127 x 8 - 3 (multiplier 0 adds the plain modifier) = -1019.
    const auto value = static_cast<std::int16_t>(stored_128[0] | stored_128[1] << 8);
    EXPECT_EQ(value, -((1019 << 5) | (1019 >> 5)));
}

TEST(etc2_decoder, a_transparent_punch_through_pixel_is_all_zero_and_the_others_opaque)
{
    // Differential mode (no overflow), opaque bit clear; pixel 0 (x 0, y 0)
    // has index 2 (most significant bit set), every other pixel index 0.
    const std::array<std::uint8_t, 8> block{0x80, 0x80, 0x80, 0x00, 0x00, 0x01, 0x00, 0x00};
    std::array<std::uint8_t, 64> out{};
    fxr::etc2_decode_rgb8a1_block(block, out);
    EXPECT_EQ(bytes(out.begin(), out.begin() + 4), (bytes{0, 0, 0, 0}));
    for (std::size_t pixel = 1; pixel < 16; ++pixel) {
        // Index 0 without the opaque bit: modifier 0, the base colour 0x84.
        EXPECT_EQ(bytes(out.begin() + pixel * 4, out.begin() + pixel * 4 + 4), (bytes{0x84, 0x84, 0x84, 255})) << pixel;
    }
}

TEST(etc2_decoder, the_format_table_names_each_decoder_and_its_decoded_image)
{
    struct row {
        std::uint32_t format;
        std::uint64_t block_bytes, pixel_bytes;
        std::uint32_t type, gl_format, internal;
    };
    const row rows[] = {
        {0x9270, 8, 2, 0x1403, 0x1903, 0x822A},  {0x9271, 8, 2, 0x1402, 0x1903, 0x8F98},
        {0x9272, 16, 4, 0x1403, 0x8227, 0x822C}, {0x9273, 16, 4, 0x1402, 0x8227, 0x8F99},
        {0x9274, 8, 4, 0x1401, 0x1908, 0x8058},  {0x9275, 8, 4, 0x1401, 0x1908, 0x8C43},
        {0x9276, 8, 4, 0x1401, 0x1908, 0x8058},  {0x9277, 8, 4, 0x1401, 0x1908, 0x8C43},
        {0x9278, 16, 4, 0x1401, 0x1908, 0x8058}, {0x9279, 16, 4, 0x1401, 0x1908, 0x8C43},
        {0x93B0, 16, 4, 0x1401, 0x1908, 0x8058}, {0x93BD, 16, 4, 0x1401, 0x1908, 0x8058},
        {0x93D0, 16, 4, 0x1401, 0x1908, 0x8C43}, {0x93DD, 16, 4, 0x1401, 0x1908, 0x8C43},
    };
    for (const row& r : rows) {
        const fxr::texture_decoder d = fxr::get_texture_decoder(r.format);
        EXPECT_NE(d.decode, nullptr) << std::hex << r.format;
        EXPECT_EQ(d.block_bytes, r.block_bytes) << std::hex << r.format;
        EXPECT_EQ(d.bytes_per_pixel, r.pixel_bytes) << std::hex << r.format;
        EXPECT_EQ(d.type, r.type) << std::hex << r.format;
        EXPECT_EQ(d.format, r.gl_format) << std::hex << r.format;
        EXPECT_EQ(d.internal_format, r.internal) << std::hex << r.format;
    }
    // sRGB formats share their linear twin's decoder.
    EXPECT_EQ(fxr::get_texture_decoder(0x9275).decode, fxr::get_texture_decoder(0x9274).decode);
    EXPECT_EQ(fxr::get_texture_decoder(0x9277).decode, fxr::get_texture_decoder(0x9276).decode);
    EXPECT_NE(fxr::get_texture_decoder(0x93D0).decode, fxr::get_texture_decoder(0x93B0).decode);
    // S3TC, the gap after the 2D ASTC formats, 3D ASTC, and nothing at all.
    for (std::uint32_t format : {0x83F3u, 0x93BEu, 0x93CFu, 0x93C0u, 0x93E0u, 0u}) {
        const fxr::texture_decoder d = fxr::get_texture_decoder(format);
        EXPECT_EQ(d.decode, nullptr) << std::hex << format;
        EXPECT_EQ(d.block_bytes + d.bytes_per_pixel + d.type + d.format + d.internal_format, 0u) << std::hex << format;
    }
}

} // namespace
