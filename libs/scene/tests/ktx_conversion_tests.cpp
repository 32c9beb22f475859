/*
 * Checks convert_to_ktx, which wraps raw pixels in a KTX container, by comparing the bytes it
 * returns and the text it throws. The helpers read the file as 32-bit words: twelve identifier
 * bytes, thirteen header fields, the image size at byte 64 and the pixels from byte 68. The first
 * tests cover layout and row padding. The last two cover refusals, whose texts are compared whole,
 * with the number before the message included.
 */
#include "render_test_support.hpp"

#include <zvl/scene/internal/render/fxr_renderer/misc/ktx_conversion.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using namespace zvl;
using test::thrown_text;

// Common start of the texts thrown by the conversion; the tests append the rest.
constexpr const char* k_unit = "At libs/scene/zvl/scene/internal/render/fxr_renderer/misc/ktx_conversion:";

// Copies the four bytes instead of casting the pointer, so alignment does not matter, and yields
// them in the machine's own byte order. The caller must make sure that offset + 4 lies within the
// file.
std::uint32_t u32_at(const std::vector<std::uint8_t>& file, std::size_t offset)
{
    std::uint32_t value = 0;
    std::memcpy(&value, file.data() + offset, 4);
    return value;
}

// The 13 header fields after the identifier.
std::array<std::uint32_t, 13> header_fields(const std::vector<std::uint8_t>& file)
{
    std::array<std::uint32_t, 13> fields{};
    // Field i starts at byte 12 + 4 * i, so field 10, the face count, is read at byte 52 and the
    // last field ends at byte 64.
    for (std::size_t i = 0; i < fields.size(); ++i)
        fields[i] = u32_at(file, 12 + 4 * i);
    return fields;
}

TEST(convert_to_ktx, wraps_one_rgba8_pixel_in_a_72_byte_file)
{
    const std::uint8_t pixel[] = {1, 2, 3, 4};
    // The metadata lists format, width, height, depth, faces, array elements and mip levels, in
    // that order. 64 header bytes, 4 for the size and 4 for the pixel make 72.
    const auto file = convert_to_ktx({3, 1, 1, 1, 1, 1, 1}, pixel, sizeof pixel);
    ASSERT_EQ(file.size(), 72u);
    const std::uint8_t identifier[] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_EQ(std::memcmp(file.data(), identifier, 12), 0);
    // Depth and array elements are written as 0 although the metadata says 1, because KTX marks a
    // flat texture that is not an array this way. The face and level counts stay 1.
    const std::array<std::uint32_t, 13> expected = {0x04030201, 0x1401, 1, 0x1908, 0x8058, 0x1908, 1, 1, 0, 0, 1, 1, 0};
    EXPECT_EQ(header_fields(file), expected);
    EXPECT_EQ(u32_at(file, 64), 4u);
    EXPECT_EQ(test::bytes_of(file.data() + 68, 4), test::bytes_of(pixel, 4));
}

TEST(convert_to_ktx, pads_rows_of_levels_and_of_cubemap_faces_to_four_bytes)
{
    const std::uint8_t row[] = {7, 8, 9};
    const auto plain = convert_to_ktx({0, 3, 1, 1, 1, 1, 1}, row, sizeof row);
    ASSERT_EQ(plain.size(), 72u);
    // The size field counts the three real bytes; the padding shows only in the file length.
    EXPECT_EQ(u32_at(plain, 64), 3u);
    EXPECT_EQ(test::bytes_of(plain.data() + 68, 4), (std::vector<std::uint8_t>{7, 8, 9, 0}));
    EXPECT_EQ(header_fields(plain)[3], 0x1903u); // red

    std::vector<std::uint8_t> faces(18);
    for (std::size_t i = 0; i < faces.size(); ++i)
        faces[i] = static_cast<std::uint8_t>(i + 1);
    // Eighteen tightly packed input bytes become six faces of four bytes each: 68 + 6 * 4 = 92.
    // The size field holds one face, 3, not the whole cube.
    const auto cube = convert_to_ktx({0, 3, 1, 1, 6, 1, 1}, faces.data(), faces.size());
    ASSERT_EQ(cube.size(), 92u);
    EXPECT_EQ(header_fields(cube)[10], 6u);
    EXPECT_EQ(u32_at(cube, 64), 3u);
    for (std::size_t face = 0; face < 6; ++face) {
        const std::uint8_t* at = cube.data() + 68 + face * 4;
        EXPECT_EQ(test::bytes_of(at, 4),
                  (std::vector<std::uint8_t>{faces[face * 3], faces[face * 3 + 1], faces[face * 3 + 2], 0}))
            << face;
    }
}

TEST(convert_to_ktx, writes_float_formats_and_array_layers)
{
    std::vector<float> pixels(2 * 2 * 4 * 3, 0.5f);
    const auto file = convert_to_ktx({9, 2, 2, 1, 1, 3, 1}, pixels.data(), pixels.size() * 4);
    const auto fields = header_fields(file);
    EXPECT_EQ(fields[1], 0x1406u);
    EXPECT_EQ(fields[2], 4u);
    EXPECT_EQ(fields[4], 0x8814u);
    EXPECT_EQ(fields[9], 3u); // array elements
    // Unlike the cubemap, the size covers the three layers together: 2 * 2 pixels of 16 bytes are
    // 64, times 3 is 192.
    EXPECT_EQ(u32_at(file, 64), 2u * 2 * 16 * 3);
    EXPECT_EQ(file.size(), 64u + 4 + pixels.size() * 4);
}

TEST(convert_to_ktx, refuses_bad_shapes_formats_and_sizes)
{
    const std::uint8_t data[64] = {};
    struct refusal {
        ktx_meta meta;
        std::size_t size;
        std::string text;
    };
    // The 48-byte cases pass exactly the size their shape needs, for example 1 * 1 * 2 * 6 * 4, so
    // a size mismatch cannot be what refuses them. The last case has a good shape and one byte too
    // few.
    const refusal refusals[] = {
        {{3, 1, 1, 1, 2, 1, 1},
         4,
         std::string(k_unit) + "53. ktx_meta::number_of_faces must 1 or 6.: meta.number_of_faces == 1 || "
                               "meta.number_of_faces == 6"},
        {{3, 1, 1, 1, 1, 0, 1},
         4,
         std::string(k_unit) +
             "54. ktx_meta::number_of_array_elements must be > 0.: meta.number_of_array_elements > 0"},
        {{3, 1, 1, 1, 1, 1, 0},
         4,
         std::string(k_unit) + "55. ktx_meta::number_of_mips_levels must be > 0.: meta.number_of_mips_levels > 0"},
        {{3, 1, 1, 2, 6, 1, 1},
         48,
         std::string(k_unit) + "58. ktx_meta::depth must be 1 for cubemaps.: meta.depth == 1"},
        {{3, 1, 1, 1, 6, 2, 1},
         48,
         std::string(k_unit) + "59. Array cubemaps unavailable.: meta.number_of_array_elements == 1"},
        {{3, 1, 1, 1, 1, 1, 1}, 3, std::string(k_unit) + "109. data_chunk_size == calculated_size"},
    };
    for (const refusal& r : refusals)
        EXPECT_EQ(thrown_text<std::logic_error>([&] { convert_to_ktx(r.meta, data, r.size); }), r.text);

    for (std::uint32_t format : {4u, 5u, 8u, 13u})
        EXPECT_EQ(thrown_text<std::runtime_error>([&] {
                      convert_to_ktx({format, 1, 1, 1, 1, 1, 1}, data, 4);
                  }),
                  std::string(k_unit) + "43. unsupported image format: " + std::to_string(format));
}

// Sizes that wrap around in 32 bits must not match a small buffer, and
// images of 4 GiB or more do not fit the file's size fields.
TEST(convert_to_ktx, refuses_images_whose_size_leaves_32_bits_without_reading_them)
{
    const std::uint8_t data[16] = {};
    const std::string too_large =
        std::string(k_unit) + "108. image data of 4 GiB or more cannot be stored in a KTX file.";
    // 65536 x 65536 x 1 byte wraps to 0 in 32-bit arithmetic.
    EXPECT_EQ(thrown_text<std::logic_error>([&] {
                  convert_to_ktx({0, 65536, 65536, 1, 1, 1, 1}, data, 0);
              }),
              too_large);
    // 32768 x 32768 RGBA32F is 16 GiB; 16 wraps it to a 16-byte claim.
    EXPECT_EQ(thrown_text<std::logic_error>([&] {
                  convert_to_ktx({9, 32768, 32768, 1, 1, 1, 1}, data, 16);
              }),
              too_large);
    // 65536 * 16384 * 4 bytes is exactly 4 GiB, which is already too large. With a null pointer
    // the refusal has to come before the pixels are touched.
    EXPECT_EQ(thrown_text<std::logic_error>([&] {
                  convert_to_ktx({3, 65536, 16384, 1, 1, 1, 1}, nullptr, 0);
              }),
              too_large);
}

} // namespace
