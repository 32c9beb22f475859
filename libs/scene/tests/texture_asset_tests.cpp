/*
 * Tests how texture data gets from files, descriptors, caller buffers and background resources
 * into the engine's texture records. Small encoders and hand-built containers produce the input.
 * The decoder tests hand those bytes straight to decode_texture_file(), while the fixture tests
 * write them to an effect folder, load them through a texture and compare the engine's record with
 * the expected KTX bytes. The later tests cover resources that load on the shared task queue; they
 * wait for that queue, or for loaded(), before judging results or letting the resource manager go.
 */
#include "assets_test_support.hpp"
#include "thrown_text.hpp"

#include <zvl/scene/internal/assets/images/texture.hpp>
#include <zvl/scene/internal/assets/resource.hpp>
#include <zvl/scene/internal/io/texture_file.hpp>
#include <zvl/scene/internal/render/fxr_renderer/misc/ktx_conversion.hpp>
#include <zvl/test_support/image_files.hpp>
#include <zvl/test_support/image_headers.hpp>
#include <zvl/test_support/log_recorder.hpp>
#include <zvl/utils/gcd_scheduler.hpp>

#include <stb_image.h>
#include <stb_image_write.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace {

using zvl::interfaces::image_type;
using zvl::interfaces::pixel_format_type;
using bytes = std::vector<std::uint8_t>;

// Write callback for the stb encoders. `context` is the output vector, and an encoder may call
// this several times for one file, so each piece goes at the end instead of replacing what is
// there.
void append(void* context, void* data, int size)
{
    auto* out = static_cast<bytes*>(context);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

// A w x h image of `channels` whose bytes count up from `seed`.
bytes pattern(int width, int height, int channels, std::uint8_t seed = 10)
{
    bytes pixels(static_cast<std::size_t>(width * height * channels));
    // The value wraps at 256: with seed 10 the bytes run 10, 17, 24 and so on, byte 35 is 255 and
    // byte 36 is 6. Neighbouring bytes always differ, so swapped channels or shifted rows show up
    // in a comparison.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(seed + i * 7);
    return pixels;
}

bytes png(int width, int height, int channels, const bytes& pixels)
{
    bytes out;
    // Rows are tightly packed, so the stride is width * channels, and `pixels` must hold height
    // such rows.
    stbi_write_png_to_func(append, &out, width, height, channels, pixels.data(), width * channels);
    return out;
}

bytes jpeg(int width, int height)
{
    bytes out;
    // One flat colour, 200 in every channel. JPEG is lossy, so the tests that use this file check
    // sizes, format and alpha but not colour values.
    const bytes pixels(static_cast<std::size_t>(width * height * 3), 200);
    stbi_write_jpg_to_func(append, &out, width, height, 3, pixels.data(), 95);
    return out;
}

// The smallest sound containers of each version: one RGBA8 pixel in KTX
// 1.1, one 4 x 4 ASTC block in KTX 2.0.
bytes ktx11()
{
    const bytes pixel = {1, 2, 3, 4};
    // The fields are in the same order as in wrapped(): the format number, then width and height,
    // then four counts of one.
    return zvl::convert_to_ktx({3, 1, 1, 1, 1, 1, 1}, pixel.data(), pixel.size());
}

bytes ktx20()
{
    // After these 12 identifier bytes come 4-byte fields, so the format sits at offset 12, the
    // width at 20 and the level count at 40. The test of unreadable containers patches the last
    // two by offset, so a change of layout here must be carried over there.
    bytes file = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    // Writes `size` bytes, lowest first: put(157, 4) gives 9D 00 00 00. The parameter has 64 bits
    // because an 8-byte field shifts by up to 56, which would be undefined on a 32-bit value.
    const auto put = [&file](std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i)
            file.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    // vkFormat ASTC 4x4, type size, width, height, depth, layers, faces,
    // levels, no supercompression; an empty index; one level after it.
    for (std::uint32_t value : {157u, 1u, 4u, 4u, 0u, 0u, 1u, 1u, 0u})
        put(value, 4);
    // Identifier and nine fields take 12 + 36 = 48 bytes; the zeros up to 80 are the index of the
    // optional sections, all absent.
    file.resize(80, 0);
    // The level's index entry is its offset, stored length and uncompressed length. Three 8-byte
    // numbers after byte 80 end at 104, which is where the level starts.
    put(104, 8);
    put(16, 8);
    put(16, 8);
    // Bytes 104 to 119 are the level's single 16-byte ASTC block, each byte 5.
    file.resize(120, 5);
    return file;
}

// Built once, before any test runs. The loading tests compare whole records with these two, since
// a container must reach the engine byte for byte.
const bytes k_ktx11 = ktx11();
const bytes k_ktx20 = ktx20();

TEST(texture_file_decoding, channels_of_the_file_decide_the_format)
{
    struct row {
        int channels;
        pixel_format_type format;
        int decoded_channels;
    };
    // One and two channels stay as they are, while three widen to four. The table therefore needs
    // the decoded channel count beside the file's own.
    const row rows[] = {
        {1, pixel_format_type::r8, 1},
        {2, pixel_format_type::rg8, 2},
        {3, pixel_format_type::rgba8, 4},
        {4, pixel_format_type::rgba8, 4},
    };
    for (const row& r : rows) {
        const bytes pixels = pattern(3, 2, r.channels);
        const zvl::io::texture_data decoded = zvl::io::decode_texture_file(png(3, 2, r.channels, pixels));
        EXPECT_EQ(decoded.width, 3);
        EXPECT_EQ(decoded.height, 2);
        EXPECT_EQ(decoded.format, r.format) << r.channels;
        // This has to be an ASSERT, because the comparison below reads decoded.size bytes. A 3 x 2
        // image has 6 pixels, so an RGB file must give 24 bytes, not 18.
        ASSERT_EQ(decoded.size, static_cast<std::uint64_t>(r.decoded_channels * 6)) << r.channels;
        bytes expected = pixels;
        if (r.channels == 3) { // alpha 255 added after each RGB triple
            expected.clear();
            for (std::size_t i = 0; i < pixels.size(); i += 3)
                expected.insert(expected.end(), {pixels[i], pixels[i + 1], pixels[i + 2], 255});
        }
        EXPECT_EQ(bytes(decoded.pixels, decoded.pixels + decoded.size), expected) << r.channels;
    }

    const zvl::io::texture_data photo = zvl::io::decode_texture_file(jpeg(4, 4));
    EXPECT_EQ(photo.format, pixel_format_type::rgba8);
    // 4 x 4 pixels of 4 bytes. A JPEG has no alpha, so every fourth byte, starting at index 3,
    // must have been filled in as 255.
    ASSERT_EQ(photo.size, 64u);
    for (std::size_t i = 3; i < photo.size; i += 4)
        EXPECT_EQ(photo.pixels[i], 255);
}

TEST(texture_file_decoding, bytes_that_are_no_image_fail_with_the_decoders_reason)
{
    EXPECT_THROW(zvl::io::decode_texture_file(bytes{}), std::runtime_error);
    EXPECT_THROW(zvl::io::decode_texture_file(bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}),
                 std::runtime_error);
}

// PNG of any depth, palette or interlacing, and progressive JPEG, take the
// channel table by what the file holds and give the pixels stb_image gave.
TEST(texture_file_decoding, every_png_layout_and_progressive_jpeg_decode_by_the_channel_table)
{
    struct row {
        const char* label;
        bytes file;
        pixel_format_type format;
        int decoded_channels;
    };
    // The first number given to png_file follows PNG's colour types, as the labels show: 0 grey, 2
    // RGB, 3 palette, 4 grey with alpha, 6 RGBA. A palette comes out as RGBA whether or not it
    // carries alpha, and every depth comes out as one byte per channel.
    const row rows[] = {
        {"grey 16-bit", zvl::test::png_file({0, 16}, 5, 3), pixel_format_type::r8, 1},
        {"grey 2-bit", zvl::test::png_file({0, 2}, 5, 3), pixel_format_type::r8, 1},
        {"grey and alpha 16-bit", zvl::test::png_file({4, 16}, 5, 3), pixel_format_type::rg8, 2},
        {"rgb 16-bit interlaced", zvl::test::png_file({2, 16, true}, 5, 3), pixel_format_type::rgba8, 4},
        {"rgb with a transparent colour", zvl::test::png_file({2, 8, false, true}, 5, 3), pixel_format_type::rgba8,
         4},
        {"palette", zvl::test::png_file({3, 4}, 5, 3), pixel_format_type::rgba8, 4},
        {"palette with alpha", zvl::test::png_file({3, 8, false, true}, 5, 3), pixel_format_type::rgba8, 4},
        {"rgba 16-bit", zvl::test::png_file({6, 16}, 5, 3), pixel_format_type::rgba8, 4},
        {"progressive jpeg", zvl::test::jpeg_file({3, 2, 2, true}, 5, 3), pixel_format_type::rgba8, 4},
        {"grey jpeg", zvl::test::jpeg_file({1}, 5, 3), pixel_format_type::r8, 1},
    };
    for (const row& r : rows) {
        const zvl::io::texture_data decoded = zvl::io::decode_texture_file(r.file);
        EXPECT_EQ(decoded.width, 5) << r.label;
        EXPECT_EQ(decoded.height, 3) << r.label;
        EXPECT_EQ(decoded.format, r.format) << r.label;
        // 5 x 3 is 15 pixels, so r8 gives 15 bytes, rg8 30 and rgba8 60, even for 16-bit files.
        ASSERT_EQ(decoded.size, static_cast<std::uint64_t>(15 * r.decoded_channels)) << r.label;
        int w = 0, h = 0, c = 0;
        // stb_image is told to deliver the expected channel count, so its buffer has the same size
        // as the decoded one and the two can be compared byte by byte. The buffer belongs to
        // stb_image, hence its own free function as the deleter.
        std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> reference(
            stbi_load_from_memory(r.file.data(), static_cast<int>(r.file.size()), &w, &h, &c, r.decoded_channels),
            stbi_image_free);
        ASSERT_NE(reference, nullptr) << r.label;
        // JPEG decoders round differently by a level or two; PNG is exact.
        const int tolerance = r.file[0] == 0xFF ? 3 : 0;
        for (std::size_t i = 0; i < decoded.size; ++i)
            ASSERT_LE(std::abs(int(decoded.pixels[i]) - int(reference.get()[i])), tolerance) << r.label << " " << i;
    }
}

// A JPEG whose Huffman code counts exceed the table wrote past it inside the
// previous decoder, already while its header was read; other formats that
// decoder took are no effect image. Each fails with the decoder's reason.
TEST(texture_file_decoding, hostile_jpeg_and_other_formats_fail_with_the_decoders_reason)
{
    // The header is well formed up to the table: an 8 x 8 frame with one component, then a Huffman
    // segment of length 0x0272, which is 626. That is 2 length bytes, 1 table id, 16 counts and
    // 607 values, so the segment's length agrees with its content and only the number of codes is
    // wrong.
    bytes huffman = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0, 0xFF, 0xC4, 0x02, 0x72, 0x00};
    for (int i = 0; i < 16; ++i)
        huffman.push_back(i == 15 ? 0x7F : 0x20);
    // One value for each code promised by the counts: 15 * 32 + 127 = 607, where a table may have
    // at most 256.
    huffman.insert(huffman.end(), 0x20 * 15 + 0x7F, 0x01);
    huffman.insert(huffman.end(), {0xFF, 0xD9});
    const bytes pixels = pattern(4, 2, 3);
    bytes tga, bmp;
    stbi_write_tga_to_func(append, &tga, 4, 2, 3, pixels.data());
    stbi_write_bmp_to_func(append, &bmp, 4, 2, 3, pixels.data());
    const bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0,
                       1,   0,   1,   0,   0,   2,   2, 0x44, 1, 0, 0x3B};
    struct row {
        const char* label;
        bytes file;
        std::string reason; // empty: any reason of the decoder's own
    };
    const row rows[] = {
        {"hostile jpeg", {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x23, 0x00, 0x7F, 0xD9}, ""},
        {"huffman table of more than 256 codes", huffman, ""},
        {"tga", tga, "unknown image type"},
        {"bmp", bmp, "unknown image type"},
        {"gif", gif, "unknown image type"},
    };
    for (const row& r : rows) {
        const std::string text =
            zvl::test::thrown_text<std::runtime_error>([&] { zvl::io::decode_texture_file(r.file, "image"); });
        ASSERT_NE(text.find("texture_file"), std::string::npos) << r.label << ": " << text;
        // The error names its source first and gives the reason after the first full stop and
        // space, so this cut leaves the reason alone for an exact comparison.
        const std::string reason = text.substr(text.find(". ") + 2);
        // The decoder's own wording is not fixed here; the text only has to be longer than five
        // characters, so that an empty or cut-off reason fails.
        if (r.reason.empty())
            EXPECT_GT(reason.size(), 5u) << r.label << ": " << text;
        else
            EXPECT_EQ(reason, r.reason) << r.label;
    }
}

// A small file may declare a huge image; the header decides before the
// decoder allocates anything.
TEST(texture_file_decoding, headers_declaring_too_large_images_are_refused_before_decoding)
{
    struct row {
        const char* label;
        bytes file;
        std::string expected_start; // of the error's text after its source; empty: the decoder's own
    };
    // The budget equals 8192 x 8192. One row more, 8192 x 8193, is 67117056 pixels and must be
    // refused, while the square itself must pass the check. The 65535 x 1 JPEG is far below the
    // budget, so only the separate limit on a side can refuse it.
    const std::string budget = "pixels, beyond the budget of 67108864 pixels: bomb";
    const row rows[] = {
        {"png square", zvl::test::png_header_declaring(16384, 16384), "The image declares 16384x16384 " + budget},
        {"png just above", zvl::test::png_header_declaring(8192, 8193), "The image declares 8192x8193 " + budget},
        {"jpeg square", zvl::test::jpeg_header_declaring(16384, 16384), "The image declares 16384x16384 " + budget},
        {"jpeg wide", zvl::test::jpeg_header_declaring(65535, 1),
         "The image declares 65535x1 pixels, beyond the largest texture side of "},
        // Within the limits the decoder runs and finds no pixel data.
        {"png at the budget", zvl::test::png_header_declaring(8192, 8192), ""},
    };
    for (const row& r : rows) {
        const auto start = std::chrono::steady_clock::now();
        // Stays in place when nothing is thrown, so a file that was wrongly taken shows up as
        // "accepted" in the comparisons below.
        std::string text = "accepted";
        try {
            zvl::io::decode_texture_file(r.file, "bomb");
        } catch (const std::runtime_error& e) {
            text = e.what();
            text = text.substr(text.find(". ") + 2);
        }
        // A header within the limits must still fail, because no pixels follow it, but with the
        // decoder's error and not with the size refusal.
        if (r.expected_start.empty()) {
            EXPECT_NE(text, "accepted") << r.label;
            EXPECT_EQ(text.find("The image declares"), std::string::npos) << r.label << ": " << text;
        } else {
            // Only the start is compared, since the row for the side limit leaves out the number
            // that ends the message.
            EXPECT_EQ(text.substr(0, r.expected_start.size()), r.expected_start) << r.label << ": " << text;
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << r.label;
    }
}

// Fixture for textures made by a real manager. Tests put files in the effect or resource folder,
// load them through the texture's public calls and then read the engine's side back through
// record(), so they see what was uploaded and not just what the texture reports.
class texture_asset : public zvl::test::assets_fixture {
protected:
    void write_bytes(const std::string& name, const bytes& content)
    {
        // The string is built from a range, not from a C string, so zero bytes inside an image
        // survive. The name may contain a subfolder, as in "images/ga.png".
        write(effect_folder() / name, std::string(content.begin(), content.end()));
    }

    std::shared_ptr<zvl::assets::texture> make(const std::string& name = "tex")
    {
        // create_image() returns the general interface; the cast reaches the concrete class, which
        // the tests need for calls such as load_by_fd() and get_texture_handle().
        auto made = std::dynamic_pointer_cast<zvl::assets::texture>(manager.create_image(name, image_type::texture));
        EXPECT_NE(made, nullptr);
        return made;
    }

    const ::zvl::fxr::texture_info& record(const zvl::assets::texture& t)
    {
        // The texture's handle doubles as the index into the engine's pool. Tests call this again
        // after each load instead of keeping the reference.
        return textures().pool().get(static_cast<std::uint32_t>(t.get_texture_handle()));
    }

    // What the engine holds after raw pixels of this shape arrived.
    static bytes wrapped(pixel_format_type format, std::uint32_t width, std::uint32_t height, const bytes& pixels)
    {
        // Raw pixels reach the engine wrapped in a KTX container, so expected data must go through
        // the same conversion before it can be compared with a record.
        const zvl::ktx_meta meta{static_cast<std::uint32_t>(format), width, height, 1, 1, 1, 1};
        return zvl::convert_to_ktx(meta, pixels.data(), pixels.size());
    }
};

TEST_F(texture_asset, a_fresh_texture_is_empty_and_answers_as_a_texture)
{
    auto t = make();
    EXPECT_EQ(t->get_type(), image_type::texture);
    // Both views must be the same object, not a copy, so addresses are compared. An attachment
    // view does not exist for a texture, and asking for one is a logic error.
    EXPECT_EQ(t->as_texture().get(), t.get());
    EXPECT_EQ(t->as_image().get(), static_cast<zvl::interfaces::image*>(t.get()));
    EXPECT_THROW(t->as_attachment(), std::logic_error);
    EXPECT_EQ(t->get_width(), 0);
    EXPECT_EQ(t->get_layers(), 0);
    EXPECT_EQ(t->get_file_name(), "");
    EXPECT_FALSE(t->has_mips());
    EXPECT_FALSE(t->get_tiling());
    EXPECT_EQ(t->get_filtering_mode(), zvl::interfaces::texture_filtering_mode::linear);
    EXPECT_TRUE(record(*t).data.empty());
}

// One texture takes all the files in turn, so each load must replace the data and size of the one
// before. The spellings .JPG and .Jpeg check that the case of an extension does not matter.
TEST_F(texture_asset, image_files_upload_their_decoded_pixels)
{
    const bytes grey = pattern(5, 3, 1);
    const bytes grey_alpha = pattern(2, 2, 2);
    write_bytes("grey.png", png(5, 3, 1, grey));
    write_bytes("images/ga.png", png(2, 2, 2, grey_alpha));
    write_bytes("photo.JPG", jpeg(4, 2));
    write_bytes("photo2.Jpeg", jpeg(2, 2));

    auto t = make();
    t->load("grey.png");
    EXPECT_EQ(record(*t).data, wrapped(pixel_format_type::r8, 5, 3, grey));
    EXPECT_EQ(t->get_width(), 5);
    EXPECT_EQ(t->get_height(), 3);
    EXPECT_EQ(t->get_layers(), 1);
    EXPECT_EQ(t->get_file_name(), "grey.png");

    t->load("images/ga.png");
    EXPECT_EQ(record(*t).data, wrapped(pixel_format_type::rg8, 2, 2, grey_alpha));

    for (const auto& [name, width, height] : {std::tuple{"photo.JPG", 4, 2}, std::tuple{"photo2.Jpeg", 2, 2}}) {
        t->load(name);
        EXPECT_EQ(t->get_width(), width) << name;
        EXPECT_EQ(t->get_height(), height) << name;
        // JPEG changes the colours, so only the container's length is compared; a zero-filled
        // image of the same shape has the same length.
        EXPECT_EQ(record(*t).data.size(),
                  wrapped(pixel_format_type::rgba8, width, height, bytes(static_cast<std::size_t>(width * height * 4)))
                      .size());
    }
}

TEST_F(texture_asset, an_empty_name_gives_one_transparent_pixel)
{
    write_bytes("grey.png", png(2, 2, 1, pattern(2, 2, 1)));
    auto t = make();
    // A real image goes first, so the empty name is seen to replace its data and size and not
    // merely to leave a fresh texture alone.
    t->load("grey.png");
    t->load("");
    EXPECT_EQ(record(*t).data, wrapped(pixel_format_type::rgba8, 1, 1, bytes{0, 0, 0, 0}));
    EXPECT_EQ(t->get_width(), 1);
    EXPECT_EQ(t->get_height(), 1);
    EXPECT_EQ(t->get_layers(), 1);
    EXPECT_EQ(t->get_file_name(), "");
}

TEST_F(texture_asset, ktx_files_pass_through_and_leave_the_size_alone)
{
    write_bytes("tile.ktx", k_ktx11);
    write_bytes("tile2.KTX", k_ktx20);
    auto t = make();
    t->load("tile.ktx");
    EXPECT_EQ(record(*t).data, k_ktx11);
    // The size comes from decoded pixels only. The container holds a 1 x 1 image, yet the texture
    // goes on reporting the 0 it started with.
    EXPECT_EQ(t->get_width(), 0);
    EXPECT_EQ(t->get_height(), 0);
    EXPECT_EQ(t->get_layers(), 0);
    t->load("tile2.KTX");
    EXPECT_EQ(record(*t).data, k_ktx20);
}

TEST_F(texture_asset, ktx_files_the_back_end_cannot_read_fail_the_load_and_keep_what_was_uploaded)
{
    // Takes the file by value, so the shared constants stay intact, and writes the number lowest
    // byte first: patched(k_ktx11, 16, 0x1234) puts 34 12 00 00 at offsets 16 to 19. at() throws
    // if an offset lies outside the file.
    const auto patched = [](bytes file, std::size_t offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            file.at(offset + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
        return file;
    };
    // In KTX 1.1 the pixel type is at offset 16, the format at 24 and the internal format at 28.
    // Type and format of zero mark compressed data, so the last case must clear both before its
    // odd internal format is what decides; with the type alone changed, the file fails earlier and
    // with a different message.
    const struct {
        const char* what;
        bytes file;
        const char* message;
    } cases[] = {
        {"empty", {}, "Bad KTX file"},
        {"truncated", bytes(k_ktx11.begin(), k_ktx11.end() - 2), "Bad KTX file"},
        {"not a container", bytes(k_ktx11.rbegin(), k_ktx11.rend()), "Bad KTX file"},
        {"no width", patched(k_ktx20, 20, 0), "Bad pixelWidth in KTX file"},
        {"no level", patched(k_ktx20, 40, 0), "Bad KTX file"},
        {"unknown pixel type", patched(k_ktx11, 16, 0x1234), "Bad KTX file"},
        {"unknown internal format", patched(patched(patched(k_ktx11, 16, 0), 24, 0), 28, 0x1234),
         "Unsupported KTX internal format"},
    };
    write_bytes("tile.ktx", k_ktx11);
    auto t = make();
    // A good upload comes first, so that each failed load below has something it could wrongly
    // overwrite.
    t->load("tile.ktx");
    for (const auto& c : cases) {
        write_bytes("broken.ktx", c.file);
        EXPECT_EQ(zvl::test::thrown_text<std::runtime_error>([&] { t->load("broken.ktx"); }), c.message) << c.what;
        EXPECT_EQ(record(*t).data, k_ktx11) << c.what;
    }
}

TEST_F(texture_asset, unknown_extensions_fail_and_keep_what_was_uploaded)
{
    const bytes grey = pattern(2, 1, 1);
    write_bytes("grey.png", png(2, 1, 1, grey));
    write_bytes("pic.bmp", bytes{'B', 'M'});
    auto t = make();
    t->load("grey.png");
    const std::string text = zvl::test::thrown_text<std::runtime_error>([&] { t->load("pic.bmp"); });
    EXPECT_TRUE(text.ends_with("unknown file format: " + (effect_folder() / "pic.bmp").string())) << text;
    // The name changes even though the load fails, while size and data still describe grey.png.
    // Callers cannot take the file name as proof that its pixels are in use.
    EXPECT_EQ(t->get_file_name(), "pic.bmp");
    EXPECT_EQ(t->get_width(), 2);
    EXPECT_EQ(record(*t).data, wrapped(pixel_format_type::r8, 2, 1, grey));
}

TEST_F(texture_asset, sampling_flags_apply_from_the_next_load)
{
    write_bytes("grey.png", png(1, 1, 1, bytes{7}));
    auto t = make();
    t->load("grey.png");
    t->set_tiling(true);
    t->set_mips(true);
    t->set_filtering(zvl::interfaces::texture_filtering_mode::point);
    // The setters only store their values; the engine's record still shows clamped, linear and
    // without mip maps until a load sends the new ones.
    EXPECT_EQ(record(*t).wrap_s, 0u);
    EXPECT_EQ(record(*t).min_filter, 1u);
    EXPECT_FALSE(record(*t).mipmaps);
    t->load("grey.png");
    EXPECT_EQ(record(*t).wrap_s, 1u);
    EXPECT_EQ(record(*t).min_filter, 0u);
    EXPECT_TRUE(record(*t).mipmaps);
}

TEST_F(texture_asset, names_outside_the_effect_and_resource_folders_are_refused)
{
    auto t = make();
    // Relative climbing, an absolute path and a file URL are each tried, and the last name has an
    // image extension so that the image kind of resource is covered too.
    for (const char* name : {"../../../etc/passwd", "/etc/passwd", "file:///etc/passwd", "../x.png"}) {
        EXPECT_THROW(t->load(name), std::invalid_argument) << name;
        // Creating the resource does not throw for such a name. The refusal comes out when the
        // value is collected, whichever of the two resource kinds the extension selected.
        auto resource = manager.create_resource(name);
        auto collected = std::dynamic_pointer_cast<zvl::assets::bytes_resource>(resource);
        if (collected != nullptr)
            EXPECT_THROW(collected->value(), std::invalid_argument) << name;
        else
            EXPECT_THROW(std::dynamic_pointer_cast<zvl::assets::image_resource>(resource)->value(),
                         std::invalid_argument)
                << name;
    }
    EXPECT_TRUE(record(*t).data.empty());
}

TEST_F(texture_asset, resource_folder_files_load_when_the_effect_lacks_them)
{
    // The file exists only in the resource folder, so the load succeeds only if the search goes on
    // after the effect folder.
    write(resource_folder() / "shared.ktx", std::string(k_ktx20.begin(), k_ktx20.end()));
    auto t = make();
    t->load("shared.ktx");
    EXPECT_EQ(record(*t).data, k_ktx20);
}

// Entries an effect may put in place of a texture: each is refused within
// a second, before anything is read or decoded.
TEST_F(texture_asset, hostile_texture_files_are_refused_quickly)
{
    const std::filesystem::path folder = effect_folder();
    struct row {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        std::string expected_end;
    };
    // Opening a FIFO for reading normally blocks until a writer appears, so its kind must be
    // checked without such an open. The .ktx file is one byte over 256 MiB, and the last entry is
    // a small file whose header alone exceeds the pixel budget.
    const row rows[] = {
        {"pipe.png", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "The file is not a regular file: " + (folder / "pipe.png").string()},
        {"dir.jpg", [](const auto& p) { std::filesystem::create_directory(p); },
         "The file is not a regular file: " + (folder / "dir.jpg").string()},
        {"huge.ktx",
         [](const auto& p) {
             // resize_file() needs an existing file, so an empty one is made first. Growing it
             // this way writes no data, which keeps the row quick.
             std::ofstream(p).close();
             std::filesystem::resize_file(p, (std::uintmax_t{256} << 20) + 1);
         },
         "The file is larger than the limit of 268435456 bytes for image files: " + (folder / "huge.ktx").string()},
        {"bomb.png", [&](const auto&) { write_bytes("bomb.png", zvl::test::png_header_declaring(16384, 16384)); },
         "The image declares 16384x16384 pixels, beyond the budget of 67108864 pixels: file://" +
             (folder / "bomb.png").string()},
    };
    for (const row& r : rows) {
        const std::filesystem::path path = folder / r.name;
        r.make(path);
        auto t = make();
        // The load runs on its own thread, so a load that blocks can be timed and reported instead
        // of hanging the whole test run.
        auto loading =
            std::async(std::launch::async, [&] { return zvl::test::failure_text([&] { t->load(r.name); }); });
        if (loading.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
            // Release a reader blocked on the FIFO before failing.
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            // A non-blocking open for writing fails when nobody reads the FIFO, hence the check.
            // When it succeeds, closing it again gives the blocked reader an end of file, and the
            // wait below can finish.
            if (writer >= 0)
                ::close(writer);
            loading.wait();
            ADD_FAILURE() << r.name << " was not refused within a second";
            continue;
        }
        const std::string text = loading.get();
        EXPECT_TRUE(text.ends_with(r.expected_end)) << r.name << ": " << text;
        EXPECT_TRUE(record(*t).data.empty()) << r.name;
    }
}

// Owns a read-only descriptor for one scope. load_by_fd() only borrows it, so closing stays with
// this class; a failed open leaves -1, which is not closed.
class descriptor {
public:
    explicit descriptor(const std::filesystem::path& path) : m_fd(::open(path.c_str(), O_RDONLY)) {}
    ~descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

TEST_F(texture_asset, descriptors_are_recognised_by_their_first_bytes)
{
    const bytes pixels = pattern(2, 3, 4);
    write_bytes("a.png", png(2, 3, 4, pixels));
    write_bytes("b.ktx", k_ktx20);
    write_bytes("old.ktx", k_ktx11);
    // Five bytes are too few for the magic number, so this file fails while that is being read and
    // not as an unknown format.
    write_bytes("short", bytes{1, 2, 3, 4, 5});
    write_bytes("c.jpg", jpeg(3, 1));
    auto t = make();

    {
        descriptor fd(effect_folder() / "a.png");
        t->load_by_fd(fd.get());
        EXPECT_EQ(record(*t).data, wrapped(pixel_format_type::rgba8, 2, 3, pixels));
        EXPECT_EQ(t->get_width(), 2);
        EXPECT_EQ(t->get_height(), 3);
        EXPECT_EQ(t->get_file_name(), "");
        // fcntl() returns -1 for a closed descriptor, so this shows that the load did not close
        // what it was lent.
        EXPECT_NE(::fcntl(fd.get(), F_GETFD), -1) << "the descriptor stays open";
    }
    {
        descriptor fd(effect_folder() / "c.jpg");
        t->load_by_fd(fd.get());
        EXPECT_EQ(t->get_width(), 3);
    }
    {
        descriptor fd(effect_folder() / "b.ktx");
        t->load_by_fd(fd.get());
        EXPECT_EQ(record(*t).data, k_ktx20);
        EXPECT_EQ(t->get_width(), 3) << "a container leaves the size alone";
    }
    // KTX 1.1 loads by name but is not recognised through a descriptor, where k_ktx20 is.
    const std::pair<const char*, std::string> failures[] = {
        {"old.ktx", "unknown file format was read using a file descriptor"},
        {"short", "error occured while reading magic number of texture file by descriptor"},
    };
    for (const auto& [name, expected] : failures) {
        descriptor fd(effect_folder() / name);
        const std::string text = zvl::test::thrown_text<std::runtime_error>([&] { t->load_by_fd(fd.get()); });
        EXPECT_TRUE(text.ends_with(expected)) << text;
    }
    const std::string closed = zvl::test::thrown_text<std::runtime_error>([&] { t->load_by_fd(-1); });
    // The message goes on after the colon, so the text is searched for this part instead of being
    // compared at its end.
    EXPECT_NE(closed.find("error occured while reading texture file by descriptor: "), std::string::npos) << closed;
    EXPECT_EQ(record(*t).data, k_ktx20);
}

TEST_F(texture_asset, upload_pixels_takes_the_callers_buffer)
{
    auto t = make();
    // Declared before the buffer's owner because the deleter writes to it through a reference.
    bool released = false;
    // From here on the data_t object owns the array, and its deleter must match new[]. Two bytes
    // are exactly 1 x 2 pixels of one channel.
    auto* pixels = new std::uint8_t[2]{3, 4};
    t->upload_pixels(zvl::data_t(
                         pixels,
                         [&released](std::uint8_t* p) {
                             released = true;
                             delete[] p;
                         },
                         2),
                     1, 2, pixel_format_type::r8);
    // The buffer is gone once the statement ends, so the record checked next cannot be relying on
    // the caller's memory.
    EXPECT_TRUE(released);
    EXPECT_EQ(record(*t).data, wrapped(pixel_format_type::r8, 1, 2, bytes{3, 4}));
    EXPECT_EQ(t->get_height(), 2);
    EXPECT_EQ(t->get_layers(), 1);
}

// Adds waiting for the task queue to the texture fixture. A derived destructor runs before the
// base fixture's members are destroyed, so the queue is idle by the time the manager goes.
class background_resources : public texture_asset {
protected:
    // Tasks of resources nobody collected finish before the resource
    // manager goes.
    ~background_resources() override { zvl::gcd_scheduler::instance().wait_idle(); }

    static void wait_loaded(const zvl::interfaces::resource& r)
    {
        // Polls for at least two seconds before giving up. The ASSERT leaves only this helper, so
        // the calling test carries on after a timeout and its own checks run as well.
        for (int i = 0; i < 2000 && !r.loaded(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(r.loaded());
    }
};

TEST_F(background_resources, the_name_picks_decoded_images_or_bytes_and_each_call_makes_a_new_one)
{
    write_bytes("A.PNG", png(2, 2, 1, pattern(2, 2, 1)));
    write_bytes("b.ktx", k_ktx20);
    auto image = manager.create_resource("A.PNG");
    auto data = manager.create_resource("b.ktx");
    // No such file exists, yet the resource is created: the kind follows from the extension alone,
    // and anything that is not an image name becomes bytes.
    auto other = manager.create_resource("notes.txt");
    EXPECT_NE(std::dynamic_pointer_cast<zvl::assets::image_resource>(image), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<zvl::assets::bytes_resource>(data), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<zvl::assets::bytes_resource>(other), nullptr);
    EXPECT_NE(manager.create_resource("A.PNG"), image);
    EXPECT_EQ(image->path(), "A.PNG");
    // There is no wait_loaded() before this, so value() itself has to wait for the task to finish.
    EXPECT_EQ(std::dynamic_pointer_cast<zvl::assets::bytes_resource>(data)->value(), k_ktx20);
    EXPECT_EQ(std::dynamic_pointer_cast<zvl::assets::image_resource>(image)->value().width, 2);
}

TEST_F(background_resources, each_resource_logs_its_construction_and_destruction_once)
{
    write_bytes("once.png", png(2, 2, 1, pattern(2, 2, 1)));
    zvl::test::log_recorder log;
    // Covers an image name, a bytes name without a file, and the empty name, so the log must be
    // right for successful, failed and skipped loads.
    for (const char* name : {"once.png", "once.bin", ""}) {
        SCOPED_TRACE(name);
        const std::string tag = std::string("resource ") + name;
        auto r = manager.create_resource(name);
        EXPECT_EQ(log.count(zvl::severity_level::info, tag, "construct"), 1u);
        wait_loaded(*r);
        // This drops the last reference, so the destruction must be logged by the time of the next
        // check. It also shows that the manager keeps no reference of its own.
        r.reset();
        EXPECT_EQ(log.count(zvl::severity_level::info, tag, "construct"), 1u);
        EXPECT_EQ(log.count(zvl::severity_level::info, tag, "destruct"), 1u);
    }
}

TEST_F(background_resources, a_missing_file_finishes_loading_and_its_collection_rethrows)
{
    auto missing = manager.create_resource("missing.png");
    // loaded() means that the task has finished, not that it succeeded. The error is kept and
    // thrown to whoever collects the value.
    wait_loaded(*missing);
    const std::string text = zvl::test::thrown_text<std::runtime_error>(
        [&] { std::dynamic_pointer_cast<zvl::assets::image_resource>(missing)->value(); });
    EXPECT_NE(text.find("Resource not found with specified URL: "), std::string::npos) << text;

    auto t = make();
    // The error was already collected once above, and collecting through a texture must still
    // throw. As with load(), the file name is set although nothing was uploaded.
    EXPECT_THROW(t->load_resource(missing), std::runtime_error);
    EXPECT_EQ(t->get_file_name(), "missing.png");
    EXPECT_TRUE(record(*t).data.empty());
}

TEST_F(background_resources, an_empty_path_has_nothing_to_load)
{
    auto empty = manager.create_resource("");
    EXPECT_TRUE(empty->loaded());
    // Asking for the value is a logic error here, unlike the runtime error of a missing file,
    // since no load was ever started.
    EXPECT_THROW(std::dynamic_pointer_cast<zvl::assets::bytes_resource>(empty)->value(), std::logic_error);
    auto t = make();
    // The texture must notice the empty path and not collect the value, which would throw; it gets
    // the same transparent pixel as load("").
    t->load_resource(empty);
    EXPECT_EQ(record(*t).data, wrapped(pixel_format_type::rgba8, 1, 1, bytes{0, 0, 0, 0}));
    EXPECT_EQ(t->get_width(), 1);
    EXPECT_EQ(t->get_file_name(), "");
}

TEST_F(background_resources, textures_load_from_resources_once_per_path)
{
    const bytes pixels = pattern(3, 1, 2);
    write_bytes("ga.png", png(3, 1, 2, pixels));
    write_bytes("tile.ktx", k_ktx20);
    write_bytes("notes.txt", bytes{'x'});
    auto t = make();
    t->set_mips(true);
    t->load_resource(manager.create_resource("ga.png"));
    EXPECT_EQ(record(*t).data, wrapped(pixel_format_type::rg8, 3, 1, pixels));
    EXPECT_EQ(t->get_width(), 3);
    EXPECT_EQ(t->get_file_name(), "ga.png");

    // The same path again is no new load: the changed flag stays unsent.
    t->set_tiling(true);
    // This is a new resource object with an equal path, so it is the path that is compared and not
    // the object.
    t->load_resource(manager.create_resource("ga.png"));
    EXPECT_EQ(record(*t).wrap_s, 0u);

    t->load_resource(manager.create_resource("tile.ktx"));
    EXPECT_EQ(record(*t).data, k_ktx20);
    // Mip maps were switched on at the start and are still set on the texture, so the false comes
    // from the container path and not from the flag.
    EXPECT_FALSE(record(*t).mipmaps) << "a resource's container asks for no mip maps";
    EXPECT_EQ(t->get_width(), 3);

    const std::string text =
        zvl::test::thrown_text<std::runtime_error>([&] { t->load_resource(manager.create_resource("notes.txt")); });
    EXPECT_TRUE(text.ends_with("unknown resource: notes.txt")) << text;
    EXPECT_THROW(t->load_resource(nullptr), std::invalid_argument);
}

// Whether this process has `path` open.
bool file_is_open(const std::filesystem::path& path)
{
    // Each entry in /proc/self/fd is a link to what that descriptor has open. With an error code,
    // a failed listing ends the loop and a descriptor that closes meanwhile gives an empty path,
    // which matches nothing. `path` must be absolute and free of symbolic links, as the kernel
    // reports the resolved name.
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error))
        if (std::filesystem::read_symlink(fd.path(), error) == path)
            return true;
    return false;
}

TEST(background_resource_reads, releasing_the_resource_manager_waits_for_a_read_in_progress)
{
    // A large effect file: its read on the task queue stays inside the
    // resource manager long enough to release the manager meanwhile.
    zvl::test::temp_folder folder;
    const std::filesystem::path effect = folder.path() / "effect";
    std::filesystem::create_directories(effect);
    const std::filesystem::path large = effect / "large.bin";
    // The temporary stream is closed at the end of the statement, so all 48 MiB are in the file
    // before a read can begin.
    std::ofstream(large, std::ios::binary) << std::string(48u << 20, 'x');

    // Held by pointer, apart from any fixture, so the test can choose the moment of its release.
    auto resources = std::make_unique<zvl::resource_manager>();
    resources->add_url_scheme_handler("file");
    resources->add_resource_path("file:///");
    zvl::resource_context context;
    context.prefixes = {"file://" + effect.string()};
    // Constructing the resource already queues its read; the test never asks for the value until
    // the end. The context's prefix is where "large.bin" is looked for.
    auto read = std::make_shared<zvl::assets::bytes_resource>("large.bin", context);
    bool reading = false;
    // Polls for at least two seconds and stops as soon as the file is seen open. If the read
    // finishes unseen, loaded() ends the loop with `reading` still false, and the test fails
    // instead of passing without having tested anything.
    for (int i = 0; i < 20000 && !read->loaded() && !(reading = file_is_open(large)); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    ASSERT_TRUE(reading) << "the read was not seen in progress";

    // Must block until the read lets go of the manager. The file is checked straight afterwards,
    // with no wait in between, because any wait would hide a release that came too early.
    resources.reset();
    EXPECT_FALSE(file_is_open(large)) << "the resource manager went while a read used it";
    zvl::gcd_scheduler::instance().wait_idle();
    ASSERT_TRUE(read->loaded());
    // The full length shows that the read ran to its end and was not cut short by the release.
    EXPECT_EQ(read->value().size(), 48u << 20);
}

TEST_F(background_resources, dropping_a_resource_does_not_wait_for_its_task)
{
    // Many resources dropped at once: the tasks run on their own copies of
    // path and search context while the objects are gone.
    write_bytes("big.png", png(256, 256, 4, pattern(256, 256, 4)));
    const auto start = std::chrono::steady_clock::now();
    // Each resource is dropped in the statement that creates it, so most tasks have to outlive
    // their object. Each task decodes 256 x 256 x 4 = 262144 bytes, and a destructor that waited
    // would add that work to the measured time.
    for (int i = 0; i < 16; ++i)
        manager.create_resource("big.png").reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // Lets the queued tasks finish while the file and the manager still exist.
    zvl::gcd_scheduler::instance().wait_idle();
}

} // namespace
