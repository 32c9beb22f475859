#include "compressed_blocks.hpp"

#include <zvl/fxr/ktx/internal/astc_decoder.hpp>
#include <zvl/fxr/ktx/texture_decoder.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using namespace zvl;
using bytes = std::vector<std::uint8_t>;
using block = std::array<std::uint8_t, 16>;

const bytes k_magenta = {0xFF, 0x00, 0xFF, 0xFF};

// A void-extent block: all extents 0x1FFF, the given 16-bit colour.
block void_extent(std::uint16_t r, std::uint16_t g, std::uint16_t b, std::uint16_t a)
{
    block out{};
    test::set_bits(out.data(), 0, 9, 0x1FC);
    test::set_bits(out.data(), 9, 3, 0b110);
    test::set_bits(out.data(), 12, 52, ~std::uint64_t{0});
    test::set_bits(out.data(), 64, 16, r);
    test::set_bits(out.data(), 80, 16, g);
    test::set_bits(out.data(), 96, 16, b);
    test::set_bits(out.data(), 112, 16, a);
    return out;
}

// A 5x5 block with a 2 x 5 grid of 3-bit weights (block mode 0x17F; 30
// weight bits), one partition of luminance endpoints (mode 0) v0 and v1 in
// 8 bits, grid column 0 weight 0 and column 1 weight 7 (unquantised 64):
// texel column 2 gets the interpolated weight 32.
block ramp_block(std::uint8_t v0, std::uint8_t v1)
{
    block out{};
    test::set_bits(out.data(), 0, 11, 0x17F);
    test::set_bits(out.data(), 17, 8, v0);
    test::set_bits(out.data(), 25, 8, v1);
    for (unsigned i = 1; i < 10; i += 2)
        for (unsigned k = 0; k < 3; ++k)
            test::set_bits(out.data(), 127 - 3 * i - k, 1, 1);
    return out;
}

// The ramp block with two partitions, the second one's endpoint mode in
// the extra bits below the weights: base class 0, mode 0 for partition 0,
// `second` (0..3) for partition 1.
block two_partition_block(unsigned second)
{
    block out = ramp_block(0, 255);
    test::set_bits(out.data(), 11, 2, 1); // two partitions
    test::set_bits(out.data(), 23, 6, 0b000001);
    test::set_bits(out.data(), 96, 2, second); // 128 - 30 weight bits - 2
    return out;
}

bytes texel(const bytes& image, std::size_t index)
{
    return {image.begin() + index * 4, image.begin() + index * 4 + 4};
}

bool all_texels(const bytes& image, const bytes& colour)
{
    for (std::size_t i = 0; i < image.size() / 4; ++i)
        if (texel(image, i) != colour)
            return false;
    return true;
}

TEST(astc_decoder, a_void_extent_block_gives_the_top_bytes_of_its_colour_in_both_colour_spaces)
{
    for (bool srgb : {false, true}) {
        bytes out(6 * 6 * 4);
        EXPECT_TRUE(fxr::astc_decode_block(out, void_extent(0x12AB, 0x00FF, 0xFFFF, 0x8000), srgb, 6, 6));
        EXPECT_TRUE(all_texels(out, {0x12, 0x00, 0xFF, 0x80})) << srgb;
    }
}

TEST(astc_decoder, rejected_blocks_come_out_in_the_error_colour_and_return_false)
{
    block hdr_void = void_extent(1, 2, 3, 4);
    test::set_bits(hdr_void.data(), 9, 1, 1);
    block empty_extent = void_extent(1, 2, 3, 4);
    test::set_bits(empty_extent.data(), 12, 26, 5 << 13 | 5);  // minimum S = maximum S = 5
    test::set_bits(empty_extent.data(), 38, 26, 10 << 13 | 0); // T from 0 to 10
    block reserved_mode = ramp_block(0, 255);
    test::set_bits(reserved_mode.data(), 0, 11, 0x1C0); // bits 0..1 zero, 6..8 set
    block dual_plane_four_partitions = ramp_block(0, 255);
    test::set_bits(dual_plane_four_partitions.data(), 10, 3, 0b111);
    struct rejected {
        const char* what;
        block data;
    };
    const rejected cases[] = {
        {"all zero", block{}},
        {"HDR void extent", hdr_void},
        {"void extent with minimum S = maximum S", empty_extent},
        {"reserved block mode", reserved_mode},
        {"dual plane with four partitions", dual_plane_four_partitions},
        {"second partition with an HDR endpoint mode", two_partition_block(2)},
    };
    for (const rejected& c : cases) {
        bytes out(5 * 5 * 4);
        EXPECT_FALSE(fxr::astc_decode_block(out, c.data, false, 5, 5)) << c.what;
        EXPECT_TRUE(all_texels(out, k_magenta)) << c.what;
    }
    // The same two-partition block with an LDR mode decodes.
    bytes out(5 * 5 * 4);
    EXPECT_TRUE(fxr::astc_decode_block(out, two_partition_block(1), false, 5, 5));
    EXPECT_FALSE(all_texels(out, k_magenta));
}

TEST(astc_decoder, a_weight_grid_wider_than_the_footprint_is_rejected)
{
    // Block mode 0x004: a 12 x 2 grid of 1-bit weights.
    block wide{};
    test::set_bits(wide.data(), 0, 11, 0x004);
    test::set_bits(wide.data(), 25, 8, 200);
    bytes small(10 * 10 * 4);
    EXPECT_FALSE(fxr::astc_decode_block(small, wide, false, 10, 10));
    EXPECT_TRUE(all_texels(small, k_magenta));
    bytes large(12 * 12 * 4);
    EXPECT_TRUE(fxr::astc_decode_block(large, wide, false, 12, 12));
    EXPECT_TRUE(all_texels(large, {0, 0, 0, 255})); // every weight 0: endpoint 0
}

TEST(astc_decoder, endpoints_widen_by_repetition_when_linear_and_with_0x80_when_srgb)
{
    struct widening {
        std::uint8_t v1;
        bool srgb;
        std::uint8_t weight_32, weight_64;
    };
    // Endpoints 0 and v1: texel column 2 has weight 32, column 4 weight 64.
    const widening cases[] = {{1, false, 0, 1}, {1, true, 1, 1}, {255, false, 128, 255}, {255, true, 128, 255}};
    for (const widening& c : cases) {
        bytes out(5 * 5 * 4);
        ASSERT_TRUE(fxr::astc_decode_block(out, ramp_block(0, c.v1), c.srgb, 5, 5));
        EXPECT_EQ(texel(out, 2), (bytes{c.weight_32, c.weight_32, c.weight_32, 255})) << int{c.v1} << c.srgb;
        EXPECT_EQ(texel(out, 4), (bytes{c.weight_64, c.weight_64, c.weight_64, 255})) << int{c.v1} << c.srgb;
    }
}

TEST(astc_decoder, a_13_by_13_image_of_12_by_12_blocks_reads_four_blocks)
{
    const fxr::texture_decoder decoder = fxr::get_texture_decoder(0x93BD);
    const std::uint8_t grey[4] = {0x10, 0x20, 0x30, 0x40};
    bytes source;
    for (std::uint8_t g : grey) {
        const block b = void_extent(static_cast<std::uint16_t>(g << 8), 0, 0, 0xFFFF);
        source.insert(source.end(), b.begin(), b.end());
    }
    bytes image(13 * 13 * 4);
    ASSERT_TRUE(decoder.decode(13, 13, 16, 4, source, image));
    for (std::size_t y = 0; y < 13; ++y)
        for (std::size_t x = 0; x < 13; ++x)
            EXPECT_EQ(texel(image, y * 13 + x), (bytes{grey[(y / 12) * 2 + x / 12], 0, 0, 0xFF})) << x << "," << y;
    EXPECT_FALSE(decoder.decode(13, 13, 16, 4, std::span(source).first(63), image));
    EXPECT_TRUE(decoder.decode(0, 13, 16, 4, {}, {}));
}

TEST(astc_decoder, footprints_outside_the_format_and_short_outputs_are_refused_untouched)
{
    bytes out(12 * 12 * 4, 0x55);
    EXPECT_FALSE(fxr::astc_decode_block(out, block{}, false, 7, 7));
    EXPECT_FALSE(fxr::astc_decode_block(std::span(out).first(4 * 4 * 4 - 1), block{}, false, 4, 4));
    EXPECT_TRUE(all_texels(out, {0x55, 0x55, 0x55, 0x55}));
}

} // namespace
