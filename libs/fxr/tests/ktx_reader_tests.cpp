/*
 * Checks how read_ktx describes KTX1 and KTX2 containers and which ones it refuses. Most tests
 * take a small container from a builder, then patch, cut or extend its bytes, so the offsets they
 * use depend on the header layouts. The level pointers in the result point into the bytes passed
 * in, which therefore have to outlive it. Refusals are compared by message through read_error, and
 * cuts at each length make sure that nothing past the end is needed to refuse a file.
 */
#include "ktx_files.hpp"

#include <zvl/fxr/ktx/internal/ktx_reader.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace zvl;
using test::bytes;

// Gives the message of a refusal, or "accepted" when nothing was thrown. Exceptions of other types
// pass through and fail the test.
std::string read_error(const bytes& file)
{
    try {
        fxr::read_ktx(file.data(), file.size());
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "accepted";
}

// Builds to 92 bytes: the 64-byte header, then 4 + 16 and 4 + 4 for the two levels with their
// imageSize. The patches and cuts below count on this.
test::ktx1_file rgba_2x2()
{
    test::ktx1_file file;
    file.width = 2;
    file.height = 2;
    file.levels = {bytes(16, 0x11), bytes(4, 0x22)};
    return file;
}

TEST(read_ktx, describes_a_ktx1_container_with_its_levels_inside_the_bytes)
{
    test::ktx1_file file = rgba_2x2();
    // Moves the levels 8 bytes back, so a reader that ignored the key/value data would find them
    // in the wrong place.
    file.key_value_data = bytes(8, 0);
    const bytes data = file.build();
    const fxr::ktx_texture_info info = fxr::read_ktx(data.data(), data.size());
    EXPECT_EQ(info.gl_type, 0x1401u);
    EXPECT_EQ(info.gl_format, 0x1908u);
    EXPECT_EQ(info.gl_internal_format, 0x8058u);
    EXPECT_EQ(info.pixel_width, 2u);
    EXPECT_EQ(info.pixel_height, 2u);
    EXPECT_EQ(info.number_of_faces, 1u);
    ASSERT_EQ(info.levels.size(), 2u);
    // Header, key/value data and the level's own imageSize come first, which puts level 0 at 76;
    // level 1 follows at 76 + 16 + 4 = 96.
    EXPECT_EQ(info.levels[0].data, data.data() + 64 + 8 + 4);
    EXPECT_EQ(info.levels[0].size, 16u);
    EXPECT_EQ(info.levels[1].data, data.data() + 64 + 8 + 4 + 16 + 4);
    EXPECT_EQ(info.levels[1].size, 4u);
}

TEST(read_ktx, level_sizes_round_up_to_four_bytes_and_cover_six_faces_of_a_cube_map)
{
    test::ktx1_file file;
    file.gl_format = 0x1903; // GL_RED
    file.gl_internal_format = 0x8229;
    file.width = 3;
    file.height = 1;
    file.levels = {bytes(3, 7)};
    bytes data = file.build();
    // The 3 bytes are reported as 4, their padding included.
    EXPECT_EQ(fxr::read_ktx(data.data(), data.size()).levels[0].size, 4u);

    // Six faces of 3 bytes, each padded to 4.
    file.faces = 6;
    file.height = 3;
    // Written by hand: the identifier and 13 words make up the 64-byte header.
    data = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    for (std::uint32_t v : {0x04030201u, 0x1401u, 1u, 0x1903u, 0x8229u, 0x1903u, 3u, 3u, 0u, 0u, 6u, 1u, 0u})
        test::put_u32(data, v);
    // For a cube map that is not an array, imageSize counts one face, so 3 here stands before 6 x
    // 4 = 24 bytes of data.
    test::put_u32(data, 3);
    data.resize(data.size() + 24, 1);
    const fxr::ktx_texture_info info = fxr::read_ktx(data.data(), data.size());
    EXPECT_EQ(info.levels[0].size, 24u);
    // The byte removed is just padding of the sixth face, and the file is refused all the same.
    data.pop_back();
    EXPECT_EQ(read_error(data), "Bad KTX file");
}

TEST(read_ktx, zero_levels_in_ktx1_read_one_level)
{
    test::ktx1_file file = rgba_2x2();
    // The bytes of both levels are still there; a count of 0 makes the reader take the first one
    // alone.
    file.level_count = 0;
    const bytes data = file.build();
    EXPECT_EQ(fxr::read_ktx(data.data(), data.size()).levels.size(), 1u);
}

TEST(read_ktx, a_level_ending_at_the_last_byte_is_accepted_and_one_byte_less_refused)
{
    const bytes exact = rgba_2x2().build();
    EXPECT_EQ(read_error(exact), "accepted");
    bytes longer = exact;
    // Bytes after the last level are ignored.
    longer.push_back(9);
    EXPECT_EQ(read_error(longer), "accepted");
    bytes shorter = exact;
    shorter.pop_back();
    EXPECT_EQ(read_error(shorter), "Bad KTX file");

    test::ktx2_file ktx2;
    ktx2.levels = {bytes(16, 1)};
    bytes ktx2_bytes = ktx2.build();
    EXPECT_EQ(read_error(ktx2_bytes), "accepted");
    ktx2_bytes.pop_back();
    EXPECT_EQ(read_error(ktx2_bytes), "Bad KTX file");
}

TEST(read_ktx, ktx2_astc_formats_map_to_their_gl_formats)
{
    // The pairs alternate between two runs of GL values: with n = (vkFormat - 157) / 2 rounded
    // down, odd formats give 0x93B0 + n and even ones 0x93D0 + n. For 184, n is 13 and the result
    // 0x93DD. 157 and 184 are the ends of the range; 156 and 185 are refused in the test below.
    const std::pair<std::uint32_t, std::uint32_t> table[] = {
        {157, 0x93B0}, {158, 0x93D0}, {159, 0x93B1}, {183, 0x93BD}, {184, 0x93DD}};
    for (const auto& [vk_format, gl_format] : table) {
        test::ktx2_file file;
        file.vk_format = vk_format;
        const bytes data = file.build();
        const fxr::ktx_texture_info info = fxr::read_ktx(data.data(), data.size());
        EXPECT_EQ(info.gl_internal_format, gl_format) << vk_format;
        // Format and type are 0 for compressed data, as in a KTX1 file.
        EXPECT_EQ(info.gl_format, 0u);
        EXPECT_EQ(info.gl_type, 0u);
        EXPECT_TRUE(info.levels.empty());
    }
}

TEST(read_ktx, refuses_malformed_containers_with_their_messages)
{
    const bytes valid1 = rgba_2x2().build();
    test::ktx2_file ktx2;
    ktx2.levels = {bytes(16, 1)};
    const bytes valid2 = ktx2.build();

    struct bad_case {
        const char* what;
        // Run in the loop at the end. The lambdas hold references to the valid containers and
        // helpers, which live as long as the table.
        std::function<bytes()> make;
        std::string message;
    };
    // Takes the data by value, so the valid container stays whole for the next case.
    const auto patched = [](bytes data, std::size_t offset, std::uint32_t value) {
        test::set_u32(data, offset, value);
        return data;
    };
    const auto cut = [](const bytes& data, std::size_t size) { return bytes(data.begin(), data.begin() + size); };
    const std::string bad = "Bad KTX file";
    // Cuts fall inside a field where they can: glFormat starts at 24 and the file ends at 26. In
    // KTX2 the level index starts at 80 with a 64-bit offset and then a 64-bit length at 88, so
    // the wrapping cases patch both halves. An offset of 2^64 - 1 plus 16 bytes wraps to 15, which
    // a plain test of the sum against the file size would let through.
    const bad_case cases[] = {
        {"empty", [] { return bytes{}; }, bad},
        {"identifier only", [&] { return cut(valid1, 12); }, bad},
        {"unknown identifier", [&] { return patched(valid1, 8, 0); }, bad},
        {"no endianness", [&] { return cut(valid1, 15); }, bad},
        {"big endian", [&] { return patched(valid1, 12, 0x01020304); }, "Big endian KTX file not supported"},
        {"big endian, cut short", [&] { return cut(patched(valid1, 12, 0x01020304), 20); },
         "Big endian KTX file not supported"},
        {"header cut at glFormat", [&] { return cut(valid1, 26); }, bad},
        {"header cut before bytesOfKeyValueData", [&] { return cut(valid1, 63); }, bad},
        {"pixelWidth 0", [&] { return patched(valid1, 36, 0); }, "Bad pixelWidth in KTX file"},
        {"numberOfFaces 2", [&] { return patched(valid1, 52, 2); }, "Bad numberOfFaces in KTX file"},
        {"numberOfFaces 0", [&] { return patched(valid1, 52, 0); }, "Bad numberOfFaces in KTX file"},
        {"nothing after the header", [&] { return cut(valid1, 64); }, bad},
        {"key/value data past the end", [&] { return patched(valid1, 60, 0xFFFFFFFF); }, bad},
        {"imageSize past the end", [&] { return patched(valid1, 64, 0xFFFFFFFF); }, bad},
        {"huge level count", [&] { return patched(valid1, 56, 0xFFFFFFFF); }, bad},
        {"ktx2 without vkFormat", [&] { return cut(valid2, 15); }, bad},
        {"ktx2 vkFormat 156", [&] { return patched(valid2, 12, 156); }, "Unsupported KTX2 vkFormat"},
        {"ktx2 vkFormat 185", [&] { return patched(valid2, 12, 185); }, "Unsupported KTX2 vkFormat"},
        {"ktx2 vkFormat 185, cut short", [&] { return cut(patched(valid2, 12, 185), 16); },
         "Unsupported KTX2 vkFormat"},
        {"ktx2 header cut at levelCount", [&] { return cut(valid2, 42); }, bad},
        {"ktx2 supercompression", [&] { return patched(valid2, 44, 1); }, "Unsupported KTX2 supercompression scheme"},
        {"ktx2 index cut", [&] { return cut(valid2, 79); }, bad},
        {"ktx2 level entry cut", [&] { return cut(valid2, 100); }, bad},
        {"ktx2 huge level count", [&] { return patched(valid2, 40, 0xFFFFFFFF); }, bad},
        {"ktx2 level offset past the end", [&] { return patched(valid2, 80, 0xFFFFFF00); }, bad},
        {"ktx2 level offset wrapping around", [&] { return patched(patched(valid2, 80, 0xFFFFFFFF), 84, 0xFFFFFFFF); },
         bad},
        {"ktx2 level length wrapping around", [&] { return patched(patched(valid2, 88, 0xFFFFFFFF), 92, 0xFFFFFFFF); },
         bad},
    };
    // The messages also fix the order of the checks: a big-endian file or a KTX2 file with
    // vkFormat 185 is reported as such even when it is cut short right after.
    for (const bad_case& c : cases)
        EXPECT_EQ(read_error(c.make()), c.message) << c.what;
}

TEST(read_ktx, every_truncation_of_a_valid_container_is_refused_without_reading_past_it)
{
    test::ktx1_file file = rgba_2x2();
    // Key/value data gives the cuts a further section to end in.
    file.key_value_data = bytes(12, 3);
    test::ktx2_file ktx2;
    ktx2.levels = {bytes(32, 1), bytes(16, 2)};
    for (const bytes& whole : {file.build(), ktx2.build()}) {
        // Stops one short of the whole, which would be accepted.
        for (std::size_t size = 0; size < whole.size(); ++size) {
            // A copy of exactly `size` bytes, so the sanitizer sees any read past it.
            const bytes part(whole.begin(), whole.begin() + size);
            EXPECT_EQ(read_error(part), "Bad KTX file") << size;
        }
    }
}

} // namespace

namespace {

// A single-level array texture: imageSize counts one layer of `layer_bytes`,
// `stored_layers` layers follow.
zvl::test::bytes one_layer_image_size(std::uint32_t layers, std::size_t stored_layers, std::size_t layer_bytes)
{
    zvl::test::ktx1_file file;
    file.gl_type = 0x140B; // GL_HALF_FLOAT
    file.gl_internal_format = 0x881A;
    file.width = 64;
    // A row of 64 texels at 8 bytes is 512 bytes, so 1024 bytes make a height of 2.
    file.height = static_cast<std::uint32_t>(layer_bytes / 512);
    file.array_elements = layers;
    file.levels = {zvl::test::bytes(layer_bytes, 0x5A)};
    zvl::test::bytes data = file.build();
    // The builder was given one layer, so imageSize stays at that; the others are appended.
    // `stored_layers` must be at least 1, or the subtraction wraps.
    data.resize(data.size() + (stored_layers - 1) * layer_bytes, 0x5A);
    return data;
}

} // namespace

TEST(read_ktx, an_array_level_sized_as_one_layer_takes_every_layer_that_follows)
{
    // imageSize 1024 for two layers of 64 x 2 RGBA16F texels.
    const zvl::test::bytes whole = one_layer_image_size(2, 2, 1024);
    // 68 is the header and one imageSize.
    ASSERT_EQ(whole.size(), 68u + 2048u);
    const zvl::fxr::ktx_texture_info info = zvl::fxr::read_ktx(whole.data(), whole.size());
    ASSERT_EQ(info.levels.size(), 1u);
    EXPECT_EQ(info.levels[0].data, whole.data() + 68);
    EXPECT_EQ(info.levels[0].size, 2048u);
    EXPECT_EQ(info.number_of_array_elements, 2u);

    // Other byte counts keep the size the file states (the back end then
    // refuses a level too small for its layers).
    for (const std::size_t stored : {std::size_t{1}, std::size_t{3}}) {
        // The header asks for two layers, 2048 bytes, but 1024 or 3072 follow, so the size is not
        // widened.
        const zvl::test::bytes data = one_layer_image_size(2, stored, 1024);
        EXPECT_EQ(zvl::fxr::read_ktx(data.data(), data.size()).levels.at(0).size, 1024u) << stored;
    }
}
