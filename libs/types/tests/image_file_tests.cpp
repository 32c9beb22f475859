#include "zvl/types/internal/image_file_formats.hpp"

#include <zvl/test_support/image_files.hpp>
#include <zvl/test_support/image_headers.hpp>
#include <zvl/types/image_file.hpp>

#include <stb_image.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;
using zvl::test::jpeg_shape;
using zvl::test::png_shape;

bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string refusal(const bytes& file, int channels = 4)
{
    try {
        zvl::decode_image_file(file, channels);
    } catch (const zvl::image_file_error& e) {
        return e.what();
    }
    return "";
}

// stb_image, the decoder the library used before, gives the reference.
struct stb_pixels {
    int width = 0;
    int height = 0;
    std::unique_ptr<void, decltype(&stbi_image_free)> data{nullptr, stbi_image_free};
};

stb_pixels stb_decode(const bytes& file, int channels, int bits)
{
    stb_pixels p;
    int ignored = 0;
    const int size = static_cast<int>(file.size());
    p.data.reset(bits == 16 ? static_cast<void*>(stbi_load_16_from_memory(file.data(), size, &p.width, &p.height,
                                                                          &ignored, channels))
                            : static_cast<void*>(
                                  stbi_load_from_memory(file.data(), size, &p.width, &p.height, &ignored, channels)));
    return p;
}

struct png_case {
    const char* label;
    png_shape shape;
};

class png_as_before : public testing::TestWithParam<png_case> {};

// Every colour type and depth, interlaced or not, with and without a
// transparency chunk: the header and every conversion the callers ask for
// give exactly what stb_image gave.
TEST_P(png_as_before, header_and_pixels_equal_the_previous_decoders)
{
    const png_shape& shape = GetParam().shape;
    const bytes file = zvl::test::png_file(shape, 23, 17);
    int width = 0, height = 0, channels = 0;
    ASSERT_NE(stbi_info_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels), 0);
    const zvl::image_file_info info = zvl::read_image_file_info(file);
    EXPECT_EQ(info.width, 23u);
    EXPECT_EQ(info.height, 17u);
    EXPECT_EQ(info.channels, channels);
    EXPECT_EQ(info.bits, stbi_is_16_bit_from_memory(file.data(), static_cast<int>(file.size())) != 0 ? 16 : 8);

    for (int bits : {8, 16}) {
        for (int wanted = 1; wanted <= 4; ++wanted) {
            const stb_pixels expected = stb_decode(file, wanted, bits);
            ASSERT_NE(expected.data, nullptr);
            const zvl::decoded_image_file decoded = zvl::decode_image_file(file, wanted, bits);
            ASSERT_EQ(decoded.size, std::size_t{23} * 17 * std::size_t(wanted) * std::size_t(bits / 8));
            EXPECT_EQ(decoded.channels, wanted);
            EXPECT_EQ(decoded.bits, bits);
            const auto* reference = static_cast<const std::uint8_t*>(expected.data.get());
            EXPECT_EQ(bytes(decoded.pixels.get(), decoded.pixels.get() + decoded.size),
                      bytes(reference, reference + decoded.size))
                << wanted << " channels of " << bits << " bits";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    image_file, png_as_before,
    testing::Values(png_case{"grey_1_bit", {0, 1}}, png_case{"grey_2_bit_transparent", {0, 2, false, true}},
                    png_case{"grey_4_bit_interlaced", {0, 4, true}}, png_case{"grey_8_bit", {0, 8}},
                    png_case{"grey_8_bit_transparent", {0, 8, false, true}}, png_case{"grey_16_bit", {0, 16}},
                    png_case{"grey_16_bit_interlaced_transparent", {0, 16, true, true}},
                    png_case{"rgb_8_bit", {2, 8}}, png_case{"rgb_8_bit_interlaced_transparent", {2, 8, true, true}},
                    png_case{"rgb_16_bit", {2, 16}}, png_case{"rgb_16_bit_transparent", {2, 16, false, true}},
                    png_case{"palette_1_bit", {3, 1}}, png_case{"palette_2_bit_transparent", {3, 2, false, true}},
                    png_case{"palette_4_bit_interlaced", {3, 4, true}}, png_case{"palette_8_bit", {3, 8}},
                    png_case{"palette_8_bit_transparent", {3, 8, false, true}},
                    png_case{"grey_alpha_8_bit", {4, 8}}, png_case{"grey_alpha_16_bit_interlaced", {4, 16, true}},
                    png_case{"rgba_8_bit", {6, 8}}, png_case{"rgba_8_bit_interlaced", {6, 8, true}},
                    png_case{"rgba_16_bit", {6, 16}}),
    [](const testing::TestParamInfo<png_case>& info) { return std::string(info.param.label); });

struct jpeg_case {
    const char* label;
    jpeg_shape shape;
};

class jpeg_as_before : public testing::TestWithParam<jpeg_case> {};

// JPEG decoders differ in rounding: the inverse DCT, the chroma upsampling
// and the fixed-point YCbCr to RGB conversion of libjpeg and of stb_image
// each round on their own, and each may move a sample by one level, so a
// sample may differ by up to 3 (the largest difference measured over these
// shapes and sizes from 1 to 255 pixels). Two places differ by more, and
// are left out:
// - with chroma halved horizontally only (4:2:2), stb_image weighted the
//   wrong neighbour in the last pair of columns (3/4 of the second-to-last
//   chroma sample); those two columns are not compared, and there the new
//   values are the closer ones to the picture;
// - libjpeg interpolates halved chroma only when it is more than two
//   samples wide, so images of 2 to 4 pixels across with halved chroma
//   repeat each chroma sample instead: no such size is compared.
constexpr int k_jpeg_tolerance = 3;

TEST_P(jpeg_as_before, header_and_pixels_are_within_rounding_of_the_previous_decoders)
{
    const jpeg_shape& shape = GetParam().shape;
    for (const auto& [width, height] : {std::pair{37u, 29u}, std::pair{16u, 8u}, std::pair{1u, 1u}}) {
        const bytes file = zvl::test::jpeg_file(shape, width, height);
        int stb_width = 0, stb_height = 0, stb_channels = 0;
        ASSERT_NE(stbi_info_from_memory(file.data(), static_cast<int>(file.size()), &stb_width, &stb_height,
                                        &stb_channels),
                  0);
        const zvl::image_file_info info = zvl::read_image_file_info(file);
        EXPECT_EQ(info.width, width);
        EXPECT_EQ(info.height, height);
        EXPECT_EQ(info.channels, stb_channels);
        EXPECT_EQ(info.bits, 8);

        // Grey from a colour JPEG is asked for by no caller (stb_image took
        // the luma plane as it was stored, this decoder weighs the RGB).
        for (int wanted = shape.components == 1 ? 1 : 3; wanted <= 4; ++wanted) {
            const stb_pixels expected = stb_decode(file, wanted, 8);
            ASSERT_NE(expected.data, nullptr);
            const zvl::decoded_image_file decoded = zvl::decode_image_file(file, wanted);
            ASSERT_EQ(decoded.size, std::size_t{width} * height * std::size_t(wanted));
            const auto* reference = static_cast<const std::uint8_t*>(expected.data.get());
            const std::uint32_t compared_columns = shape.h_sampling == 2 && width > 2 ? width - 2 : width;
            int largest = 0;
            for (std::uint32_t y = 0; y < height; ++y) {
                for (std::uint32_t x = 0; x < compared_columns; ++x) {
                    for (int c = 0; c < wanted; ++c) {
                        const std::size_t i = (std::size_t{y} * width + x) * std::size_t(wanted) + std::size_t(c);
                        largest = std::max(largest, std::abs(int(decoded.pixels.get()[i]) - int(reference[i])));
                    }
                }
            }
            EXPECT_LE(largest, k_jpeg_tolerance) << width << "x" << height << ", " << wanted << " channels";
            if (wanted == 4) {
                for (std::size_t i = 3; i < decoded.size; i += 4)
                    ASSERT_EQ(decoded.pixels.get()[i], 255);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(image_file, jpeg_as_before,
                         testing::Values(jpeg_case{"grey", {1}}, jpeg_case{"grey_progressive", {1, 1, 1, true}},
                                         jpeg_case{"colour_444", {3}}, jpeg_case{"colour_420", {3, 2, 2}},
                                         jpeg_case{"colour_422", {3, 2, 1}}, jpeg_case{"colour_440", {3, 1, 2}},
                                         jpeg_case{"colour_420_progressive", {3, 2, 2, true}},
                                         jpeg_case{"colour_444_progressive_low_quality", {3, 1, 1, true, 40}},
                                         jpeg_case{"cmyk_adobe", {4}}, jpeg_case{"ycck_adobe", {4, 1, 1, false, 90, true}}),
                         [](const testing::TestParamInfo<jpeg_case>& info) { return std::string(info.param.label); });

// The bytes of one marker segment: marker, big-endian length, content.
bytes segment(std::uint8_t marker, const bytes& content)
{
    const std::size_t length = content.size() + 2;
    bytes out = {0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

bytes concat(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A Huffman table whose sixteen code counts add up to more than the 256
// symbols a table holds, given in full: the hostile file's table without its
// truncation, so that the decoder reaches the table itself.
bytes oversized_huffman_table()
{
    bytes content = {0x00};
    for (int i = 0; i < 16; ++i)
        content.push_back(i == 15 ? 0x7F : 0x20);
    content.insert(content.end(), 0x20 * 15 + 0x7F, 0x01);
    return segment(0xC4, content);
}

bytes frame_8x8_grey() { return segment(0xC0, {8, 0, 8, 0, 8, 1, 1, 0x11, 0}); }

TEST(image_file, hostile_and_malformed_files_are_refused_with_a_reason)
{
    struct row {
        const char* label;
        bytes file;
        bool header_readable; // the header alone is sound; decoding refuses
    };
    const bytes soi = {0xFF, 0xD8};
    const bytes eoi = {0xFF, 0xD9};
    const bytes png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bytes png_without_data = zvl::test::png_file({6, 8}, 4, 4);
    png_without_data.resize(8 + 25); // signature and IHDR
    // A palette image cut inside its header's checksum: nothing follows to
    // look for a transparency chunk in.
    bytes palette_cut_short = zvl::test::png_file({3, 4}, 7, 5);
    palette_cut_short.resize(31);
    const row rows[] = {
        {"jpeg_huffman_size_list.jpg", read_file(ZVL_TEST_DATA_DIR "/hostile/jpeg_huffman_size_list.jpg"), false},
        {"huffman table of more than 256 codes", concat({soi, oversized_huffman_table(), frame_8x8_grey(), eoi}),
         true},
        {"huffman table of more than 256 codes after the frame",
         concat({soi, frame_8x8_grey(), oversized_huffman_table(), eoi}), true},
        {"empty", {}, false},
        {"jpeg signature alone", {0xFF, 0xD8, 0xFF}, false},
        {"jpeg without a frame", concat({soi, segment(0xE0, {'J', 'F', 'I', 'F', 0}), eoi}), false},
        {"jpeg segment past the end", {0xFF, 0xD8, 0xFF, 0xE0, 0x7F, 0xFF, 0}, false},
        {"jpeg of 12-bit samples", concat({soi, segment(0xC1, {12, 0, 8, 0, 8, 1, 1, 0x11, 0}), eoi}), false},
        {"jpeg of arithmetic coding", concat({soi, segment(0xC9, {8, 0, 8, 0, 8, 1, 1, 0x11, 0}), eoi}), false},
        {"jpeg of two components", concat({soi, segment(0xC0, {8, 0, 8, 0, 8, 2, 1, 0x11, 0, 2, 0x11, 0}), eoi}),
         false},
        {"jpeg of zero height", concat({soi, segment(0xC0, {8, 0, 0, 0, 8, 1, 1, 0x11, 0}), eoi}), false},
        {"jpeg frame without tables or scan", concat({soi, frame_8x8_grey(), eoi}), true},
        {"png signature alone", png_signature, false},
        {"png without pixel data", png_without_data, true},
        {"palette png cut inside its header checksum", palette_cut_short, true},
        {"png of bit depth 3", concat({png_signature, {0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 3, 0,
                                                       0, 0, 0, 0, 0, 0, 0}}),
         false},
    };
    for (const row& r : rows) {
        std::string info_error;
        try {
            zvl::read_image_file_info(r.file);
        } catch (const zvl::image_file_error& e) {
            info_error = e.what();
        }
        EXPECT_EQ(info_error.empty(), r.header_readable) << r.label << ": " << info_error;
        const std::string reason = refusal(r.file);
        EXPECT_FALSE(reason.empty()) << r.label << " was decoded";
    }
}

constexpr std::uint8_t k_pixel = 200;

// A one-pixel grey PNG of value k_pixel with the given chunks before its
// pixel data.
bytes one_pixel_png(const std::vector<std::pair<const char*, bytes>>& before)
{
    bytes file = zvl::test::png_start(1, 1, 0, 8);
    for (const auto& [type, data] : before)
        zvl::test::append_png_chunk(file, type, data);
    zvl::test::append_png_chunk(file, "IDAT", zvl::test::deflated_zeros({0, k_pixel}, 0));
    zvl::test::append_png_chunk(file, "IEND", {});
    return file;
}

TEST(image_file, png_chunks_that_make_no_pixels_are_skipped_unread)
{
    // Text, compressed text, an unknown chunk: each compressed one inflates
    // to 4 MB. libpng would keep each text inflated.
    const bytes text = zvl::test::deflated_zeros({}, std::uint64_t{4} << 20);
    const bytes file = one_pixel_png({{"zTXt", concat({{'k', 0, 0}, text})},
                                      {"zTXt", concat({{'k', 0, 0}, text})},
                                      {"iTXt", concat({{'k', 0, 1, 0, 0, 0}, text})},
                                      {"tEXt", concat({{'k', 0}, bytes(4096, 'A')})},
                                      {"abCd", bytes(4096, 0)}});
    zvl::image_formats::decode_cost plain;
    zvl::image_formats::decode_png(one_pixel_png({}), &plain);
    zvl::image_formats::decode_cost cost;
    const zvl::decoded_image_file image = zvl::image_formats::decode_png(file, &cost);
    ASSERT_EQ(image.size, 1u);
    EXPECT_EQ(image.pixels.get()[0], k_pixel);
    EXPECT_EQ(cost.peak_codec_bytes, plain.peak_codec_bytes);
}

TEST(image_file, png_pixel_data_past_the_last_row_is_not_inflated)
{
    // 32 MB of zeros after the row, about 32 KB deflated; libpng reads
    // pixel data 8 KB at a time.
    const bytes rows_and_zeros = zvl::test::deflated_zeros({0, k_pixel}, std::uint64_t{32} << 20);
    for (const bool interlaced : {false, true}) {
        bytes file = zvl::test::png_start(1, 1, 0, 8, interlaced);
        zvl::test::append_png_chunk(file, "IDAT", rows_and_zeros);
        zvl::test::append_png_chunk(file, "IEND", {});
        ASSERT_GT(file.size(), 30000u);
        zvl::image_formats::decode_cost cost;
        const zvl::decoded_image_file image = zvl::image_formats::decode_png(file, &cost);
        ASSERT_EQ(image.size, 1u);
        EXPECT_EQ(image.pixels.get()[0], k_pixel);
        EXPECT_LE(cost.file_bytes_read, 8 + 25 + 8 + 8192u) << (interlaced ? "interlaced" : "progressive");
    }
}

// A progressive grey JPEG of `scans` scans that hold almost nothing: the DC
// scan, then AC scans of one end-of-band code each.
bytes progressive_jpeg_of_empty_scans(std::uint16_t width, std::uint16_t height, int scans)
{
    const auto u16 = [](std::uint16_t v) {
        return bytes{static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    };
    bytes table(16, 0);
    table[0] = 1; // one code of one bit, for symbol 0
    bytes file = concat({{0xFF, 0xD8},
                         segment(0xDB, concat({{0}, bytes(64, 1)})),
                         segment(0xC2, concat({{8}, u16(height), u16(width), {1, 1, 0x11, 0}})),
                         segment(0xC4, concat({{0x00}, table, {0}})),
                         segment(0xC4, concat({{0x10}, table, {0}})),
                         segment(0xDA, {1, 1, 0x00, 0, 0, 0})});
    for (int i = 1; i < scans; ++i) {
        const bytes ac = segment(0xDA, {1, 1, 0x00, 1, 63, 0});
        file.insert(file.end(), ac.begin(), ac.end());
    }
    file.insert(file.end(), {0xFF, 0xD9});
    return file;
}

TEST(image_file, progressive_jpeg_scans_are_counted_and_bounded)
{
    struct row {
        int scans;
        int read; // scans begun before the decode ended
        const char* refusal;
    };
    const row rows[] = {
        {10, 10, ""},
        {100, 100, ""},
        {101, 101, "JPEG file has more than 100 scans"},
        {5000, 101, "JPEG file has more than 100 scans"},
    };
    for (const row& r : rows) {
        const bytes file = progressive_jpeg_of_empty_scans(256, 256, r.scans);
        zvl::image_formats::decode_cost cost;
        std::string reason;
        try {
            const zvl::decoded_image_file image = zvl::image_formats::decode_jpeg(file, &cost);
            EXPECT_EQ(image.size, 256u * 256u) << r.scans;
        } catch (const zvl::image_file_error& e) {
            reason = e.what();
        }
        EXPECT_EQ(reason, r.refusal) << r.scans << " scans";
        EXPECT_EQ(cost.scans_read, r.read) << r.scans << " scans";
        EXPECT_EQ(refusal(file, 1), r.refusal) << r.scans << " scans, through decode_image_file";
    }
}

TEST(image_file, truncated_jpeg_scans_decode_as_far_as_they_go)
{
    // A file cut short inside its scan data decodes, as it always did: what
    // is there is shown, the rest is grey. Only files cut before their scan
    // are refused.
    bytes file = zvl::test::jpeg_file({1}, 16, 16);
    ASSERT_EQ(file[file.size() - 2], 0xFF);
    file.resize(file.size() - 2); // no end-of-image marker
    const zvl::decoded_image_file decoded = zvl::decode_image_file(file, 1);
    EXPECT_EQ(decoded.size, 256u);
}

TEST(image_file, only_png_and_jpeg_are_taken)
{
    // Formats stb_image read as well, none of which an effect's images use.
    const bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0,
                       1,   0,   1,   0,   0,   2,   2, 0x44, 1, 0, 0x3B};
    const bytes ppm = {'P', '6', '\n', '1', ' ', '1', '\n', '2', '5', '5', '\n', 0xFF, 0, 0};
    const bytes bmp_header_start = {'B', 'M'};
    for (const bytes& file : {gif, ppm, bmp_header_start}) {
        EXPECT_THROW(zvl::read_image_file_info(file), zvl::image_file_error);
        EXPECT_EQ(refusal(file), "unknown image type");
    }
    EXPECT_THROW(zvl::decode_image_file(gif, 0), std::invalid_argument);
    EXPECT_THROW(zvl::decode_image_file(gif, 3, 12), std::invalid_argument);
}

} // namespace
