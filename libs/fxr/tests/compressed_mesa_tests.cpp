// Every format of the decoder table against Mesa's own decoding of the same
// random blocks.

#include "compressed_blocks.hpp"
#include "fxr_gl_test.hpp"

#include <zvl/fxr/ktx/texture_decoder.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <random>

namespace {

using namespace zvl;

// Tolerance per byte, decided from data: both Mesa and the decoder keep the
// top 8 bits of the interpolated 16-bit ASTC colour (linear and sRGB), and
// over every format's 4,096 random blocks the largest difference measured
// was 0. A rounding conversion (C x 255 / 65535) would have shown up as 1.
constexpr int k_tolerance = 0;

class compressed_mesa_test : public test::fxr_gl_test, public ::testing::WithParamInterface<test::compressed_format> {};

TEST_P(compressed_mesa_test, random_blocks_decode_as_mesa_decodes_them)
{
    const test::compressed_format& format = GetParam();
    const fxr::texture_decoder decoder = fxr::get_texture_decoder(format.internal_format);
    ASSERT_NE(decoder.decode, nullptr);
    constexpr std::uint32_t blocks_x = 32;
    constexpr std::uint32_t blocks_y = 32;
    const std::uint32_t width = blocks_x * format.block_width;
    const std::uint32_t height = blocks_y * format.block_height;
    std::mt19937_64 rng(format.internal_format);
    std::size_t differing_bytes = 0;
    std::size_t error_texels = 0;
    int largest_difference = 0;
    for (int image = 0; image < 4; ++image) {
        const std::vector<std::uint8_t> data = format.astc
                                                   ? test::decodable_astc_blocks(format, blocks_x * blocks_y, rng)
                                                   : test::random_blocks(format, blocks_x * blocks_y, rng);
        const std::vector<std::uint8_t> expected = test::mesa_decode(format, width, height, data);
        std::vector<std::uint8_t> decoded(expected.size());
        ASSERT_TRUE(decoder.decode(width, height, decoder.block_bytes, decoder.bytes_per_pixel, data, decoded));
        for (std::size_t i = 0; i < decoded.size(); ++i) {
            const int difference = std::abs(int{decoded[i]} - int{expected[i]});
            largest_difference = std::max(largest_difference, difference);
            differing_bytes += difference > k_tolerance;
        }
        if (format.astc)
            for (std::size_t i = 0; i < expected.size(); i += 4)
                error_texels +=
                    expected[i] == 0xFF && expected[i + 1] == 0 && expected[i + 2] == 0xFF && expected[i + 3] == 0xFF;
    }
    EXPECT_EQ(differing_bytes, 0u) << "largest difference " << largest_difference;
    if (format.astc) {
        // The blocks reach the decoding paths, not only the error colour.
        const std::size_t texels = std::size_t{4} * width * height;
        EXPECT_LT(error_texels, texels / 2);
    }
    expect_no_gl_errors();
}

std::vector<test::compressed_format> all_formats()
{
    std::vector<test::compressed_format> formats = test::etc_formats();
    const std::vector<test::compressed_format> astc = test::astc_formats();
    formats.insert(formats.end(), astc.begin(), astc.end());
    return formats;
}

INSTANTIATE_TEST_SUITE_P(formats, compressed_mesa_test, ::testing::ValuesIn(all_formats()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
