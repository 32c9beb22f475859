// The bytes the device holds for what it makes, as the account charges
// them: raw storage by format, mip chains and samples, and KTX containers
// in the bytes they are stored in, decoded when the context cannot take
// their compressed format.

#include "ktx_files.hpp"

#include <zvl/fxr/device_bytes.hpp>
#include <zvl/fxr/frame_resources.hpp>
#include <zvl/fxr/fxr_gl/internal/compressed_format_list.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace {

using namespace zvl::fxr;
using zvl::test::bytes;
using zvl::test::ktx1_file;

// The top 64-bit value stands for a size too large to count, so that an overflowing product can't
// wrap round to a small one that a limit would admit.
constexpr std::uint64_t k_saturated = std::numeric_limits<std::uint64_t>::max();

TEST(device_bytes, raw_storage_counts_format_pixels_images_levels_and_samples)
{
    EXPECT_EQ(attachment_pixel_bytes(static_cast<std::uint32_t>(attachment_format::RGB8)), 3u);
    EXPECT_EQ(attachment_pixel_bytes(static_cast<std::uint32_t>(attachment_format::RGBA16F)), 8u);
    // The 24 bits of depth are counted as four bytes, while RGB8 above is counted at three without
    // padding.
    EXPECT_EQ(attachment_pixel_bytes(static_cast<std::uint32_t>(attachment_format::DEPTH24)), 4u);
    // For these two values the answer is an ordinary 0, not an exception.
    EXPECT_EQ(attachment_pixel_bytes(7), 0u);
    EXPECT_EQ(attachment_pixel_bytes(13), 0u);

    // 4 x 2, then 2 x 1, then 1 x 1.
    EXPECT_EQ(mip_chain_pixels(4, 2, 1, true), 8u + 2 + 1);
    EXPECT_EQ(mip_chain_pixels(4, 2, 1, false), 8u);
    // A volume halves its depth too: 2x2x2, 1x1x1.
    EXPECT_EQ(mip_chain_pixels(2, 2, 2, true), 9u);
    // The arguments run pixel bytes, width, height, depth, images, mip chain, samples: 11 pixels x
    // 4 bytes x 6 images = 264.
    EXPECT_EQ(texture_bytes(4, 4, 2, 1, 6, true, 1), (8u + 2 + 1) * 4 * 6);
    EXPECT_EQ(texture_bytes(8, 16, 16, 1, 1, false, 4), 16u * 16 * 8 * 4);
    // A sample count of 0 counts as one sample and doesn't bring the product to nothing: 1,024
    // bytes.
    EXPECT_EQ(texture_bytes(4, 16, 16, 1, 1, false, 0), 16u * 16 * 4);
    // Sizes past 64 bits saturate: no limit admits them.
    EXPECT_EQ(texture_bytes(16, 1u << 31, 1u << 31, 1u << 31, 1, false), k_saturated);
    // Here the pixel count still fits in 64 bits; it is the multiplication by 2^40 images that
    // passes them, so that step must saturate too.
    EXPECT_EQ(texture_bytes(16, 16384, 16384, 1, std::uint64_t{1} << 40, true), k_saturated);
}

constexpr std::uint32_t k_gl_rgba16f = 0x881A;
constexpr std::uint32_t k_gl_float = 0x1406;
constexpr std::uint32_t k_gl_rgba = 0x1908;
constexpr std::uint32_t k_astc_12x12 = 0x93BD;
constexpr std::uint32_t k_dxt1 = 0x83F1;

// Builds a file that brings its own levels, four bytes a pixel: 4 x 4 with three levels gives 64,
// 16 and 4 bytes. The header takes the base size before the loop halves the parameters.
ktx1_file rgba8(std::uint32_t width, std::uint32_t height, std::size_t levels)
{
    ktx1_file file;
    file.width = width;
    file.height = height;
    for (std::size_t i = 0; i < levels; ++i) {
        file.levels.emplace_back(std::uint64_t{width} * height * 4, 7);
        // Each side stops at 1, so a 4 x 2 image goes on to 2 x 1 and then 1 x 1.
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
    }
    return file;
}

// KTX 1 marks compressed data by a zero type and format. The single level holds the blocks of all
// layers together, so the caller multiplies by the layers: 3 x 4 x 16 = 192 bytes.
ktx1_file compressed(std::uint32_t format, std::uint32_t side, std::uint32_t layers, std::size_t level_bytes)
{
    ktx1_file file;
    file.gl_type = 0;
    file.gl_format = 0;
    file.gl_internal_format = format;
    file.width = side;
    file.height = side;
    file.array_elements = layers;
    file.levels.emplace_back(level_bytes, 0);
    return file;
}

struct container_case {
    const char* name;
    ktx1_file file;
    bool generate_mipmaps;
    // The compressed formats the context takes; none given: not known yet.
    std::optional<std::vector<GLint>> supported;
    std::uint64_t bytes;
};

class container_bytes : public ::testing::TestWithParam<container_case> {};

TEST_P(container_bytes, are_those_the_device_stores)
{
    const container_case& c = GetParam();
    const bytes file = c.file.build();
    // The scope has to live until the count below is done. An empty list still makes one, which
    // says that the context takes no compressed format; with nullopt none is made.
    std::optional<internal::scoped_compressed_format_list> scope;
    if (c.supported)
        scope.emplace(*c.supported);
    EXPECT_EQ(ktx_device_bytes(file.data(), file.size(), c.generate_mipmaps), c.bytes);
}

const container_case k_containers[] = {
    {"rgba8_one_level", rgba8(4, 2, 1), false, std::nullopt, 4 * 2 * 4},
    {"rgba8_with_generated_mipmaps", rgba8(4, 2, 1), true, std::nullopt, (8 + 2 + 1) * 4},
    {"rgba8_with_its_own_levels", rgba8(4, 4, 3), false, std::nullopt, (16 + 4 + 1) * 4},
    {"half_floats_given_as_floats_stored_as_halves",
     [] {
         // The file carries 16 bytes a pixel, 64 in all, but the count follows the internal format
         // at 8 bytes a pixel: 32.
         ktx1_file file;
         file.gl_type = k_gl_float;
         file.gl_format = k_gl_rgba;
         file.gl_internal_format = k_gl_rgba16f;
         file.width = 2;
         file.height = 2;
         file.levels.emplace_back(2 * 2 * 16, 0);
         return file;
     }(),
     false, std::nullopt, 2 * 2 * 8},
    {"cube_map_faces",
     [] {
         ktx1_file file = rgba8(2, 2, 1);
         file.faces = 6;
         // The helper sized the level for one face, 16 bytes; it is replaced by one holding all
         // six, 96 bytes.
         file.levels[0] = bytes(6 * 2 * 2 * 4, 1);
         return file;
     }(),
     false, std::nullopt, 6 * 2 * 2 * 4},
    // 24 x 24 pixels of 12 x 12 blocks: four blocks of 16 bytes.
    {"astc_the_context_takes", compressed(k_astc_12x12, 24, 0, 4 * 16), false, std::vector<GLint>{k_astc_12x12},
     4 * 16},
    {"astc_decoded_where_the_context_lacks_it", compressed(k_astc_12x12, 24, 0, 4 * 16), false, std::vector<GLint>{},
     24 * 24 * 4},
    {"astc_decoded_while_the_context_is_not_known", compressed(k_astc_12x12, 24, 0, 4 * 16), false, std::nullopt,
     24 * 24 * 4},
    {"astc_array_layers_each_decoded", compressed(k_astc_12x12, 24, 3, 3 * 4 * 16), false, std::vector<GLint>{},
     3 * 24 * 24 * 4},
    {"astc_decoded_with_generated_mipmaps", compressed(k_astc_12x12, 24, 0, 4 * 16), true, std::vector<GLint>{},
     (576 + 144 + 36 + 9 + 1) * 4},
    // A compressed format without a decoder goes up as given.
    {"dxt1_as_given", compressed(k_dxt1, 8, 0, 32), false, std::vector<GLint>{}, 32},
};

// Row names become test names, so each must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(cases, container_bytes, ::testing::ValuesIn(k_containers),
                         [](const ::testing::TestParamInfo<container_case>& info) { return info.param.name; });

TEST(device_bytes, a_container_the_back_end_refuses_is_refused_alike)
{
    bytes file = rgba8(2, 2, 1).build();
    // The buffer is whole and only the length passed is short: 20 bytes end inside the 64-byte KTX
    // 1 header.
    EXPECT_THROW(ktx_device_bytes(file.data(), 20, false), std::runtime_error);
    ktx1_file zero_width = rgba8(2, 2, 1);
    // Zeroed after the level was built, so the pixel data is still there and the header's width
    // alone causes the refusal.
    zero_width.width = 0;
    file = zero_width.build();
    EXPECT_THROW(ktx_device_bytes(file.data(), file.size(), false), std::runtime_error);
}

} // namespace
