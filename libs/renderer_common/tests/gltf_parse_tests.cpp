/*
 * Runs parse_model on models written as JSON text or assembled by model_builder, and checks what
 * it refuses and what pixels it yields. External buffers go through a reader made for one effect
 * folder, with real files in a temporary folder to read or to be kept from. Refused images are
 * told apart by their error text, and accepted ones are compared with stb_image's result for the
 * same bytes.
 */
#include "gltf_builder.hpp"

#include <zvl/renderer_common/internal/gltf/parse.hpp>
#include <zvl/test_support/error_text.hpp>
#include <zvl/test_support/image_files.hpp>
#include <zvl/test_support/temp_folder.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <stb_image.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>

namespace zvl::gltf {
namespace {

void write(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, so the file is flushed and closed by the end of the statement,
    // before anything reads it. Binary mode keeps the bytes unchanged.
    std::ofstream(path, std::ios::binary) << text;
}

// The declared length of 4 matches both files the test writes, so a refusal cannot stem from a
// wrong size.
std::string model_with_buffer(const std::string& uri)
{
    return R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":4,"uri":")" + uri + R"("}]})";
}

// External files of an effect's model resolve beside the model and only
// inside the effect's folders.
TEST(GltfParse, ExternalFilesComeThroughTheConfinedLookup)
{
    zvl::test::temp_folder root;
    // The effect is a subfolder, which leaves room in the temporary root for a file outside it.
    const auto effect = root.path() / "effect";
    write(effect / "models/box.bin", "abcd");
    write(root.path() / "secret.bin", "wxyz");
    resource_manager manager;
    manager.add_url_scheme_handler("file");
    manager.add_resource_path("file:///");

    const auto reader = effect_uri_reader(effect.string(), "models/box.gltf");
    const auto model = parse_model(test::bytes_of(model_with_buffer("box.bin")), reader);
    EXPECT_EQ(model.buffers.at(0).data, (std::vector<unsigned char>{'a', 'b', 'c', 'd'}));
    // From models/ the path climbs two levels to the root's secret.bin. That file exists, so the
    // error cannot come from a missing file; the next check names it by its absolute path.
    EXPECT_THROW(parse_model(test::bytes_of(model_with_buffer("../../secret.bin")), reader), std::runtime_error);
    EXPECT_THROW(parse_model(test::bytes_of(model_with_buffer((root.path() / "secret.bin").string())), reader),
                 std::runtime_error);
    // Without a reader no external file is read.
    EXPECT_THROW(parse_model(test::bytes_of(model_with_buffer("box.bin"))), std::runtime_error);
}

TEST(GltfParse, RefusesDeepNestingAndHugeImages)
{
    std::string deep = R"({"asset":{"version":"2.0"},"extras":)";
    // The brackets balance, so the text is valid JSON and only its depth is at issue.
    deep += std::string(1000, '[') + std::string(1000, ']') + "}";
    EXPECT_THROW(parse_model(test::bytes_of(deep)), std::runtime_error);

    // A PNG header claiming 60000 x 60000 pixels.
    test::model_builder b;
    auto png = test::png(1, 1, 4, {1, 2, 3, 4});
    // In a PNG the width starts at byte 16 and the height at byte 20, both big-endian. 0x0000EA60
    // is 60000, so the tiny file claims 3.6 billion pixels.
    for (int at : {16, 20}) {
        png[static_cast<std::size_t>(at)] = 0;
        png[static_cast<std::size_t>(at + 1)] = 0;
        png[static_cast<std::size_t>(at + 2)] = 0xEA;
        png[static_cast<std::size_t>(at + 3)] = 0x60;
    }
    b.add_png_texture(png);
    EXPECT_THROW(parse_model(b.glb()), std::runtime_error);
}

// Stream-buffer iterators keep whitespace bytes, which formatted reading would drop. A file that
// cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A model's images go through the library's image decoder: a JPEG that
// corrupted the previous decoder's memory and the formats it read besides
// PNG and JPEG fail the parse with the image's error, as a data URI or in a
// buffer view.
TEST(GltfParse, RefusesHostileJpegAndImagesOtherThanPngAndJpeg)
{
    const std::string hostile_path = ZVL_TEST_DATA_DIR "/hostile/handmade_jpeg_huffman_data_uri.gltf";
    // The text is checked, not just the type, because other parse failures throw runtime_error
    // too.
    const std::string text = zvl::test::error_of<std::runtime_error>([&] { parse_model(read_bytes(hostile_path)); });
    EXPECT_NE(text.find("image[0]: unknown image format."), std::string::npos) << text;

    std::vector<unsigned char> huffman = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0,
                                          0xFF, 0xC4, 0x02, 0x72, 0x00};
    for (int i = 0; i < 16; ++i)
        huffman.push_back(i == 15 ? 0x7F : 0x20);
    // The filler must be as long as the sixteen counts above add up to: 15 * 32 + 127 = 607 bytes.
    // Change the counts and this length together.
    huffman.insert(huffman.end(), 0x20 * 15 + 0x7F, 0x01);
    huffman.insert(huffman.end(), {0xFF, 0xD9});
    const std::vector<unsigned char> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0,    1, 0, 0x80, 0,   0,   0xFF, 0, 0, 0, 0,
                                            0,   0x2C, 0, 0,  0,   0,   1, 0, 1,    0, 0,    2,    2, 0x44, 1, 0, 0x3B};
    // The two messages mark two stages: the JPEG is recognised and then fails to decode, while the
    // GIF is turned away by its format.
    const std::pair<const char*, std::vector<unsigned char>> images[] = {
        {"image[0]: cannot decode image.", huffman},
        {"image[0]: unknown image format.", gif},
    };
    for (const auto& [expected, image] : images) {
        test::model_builder b;
        b.add_png_texture(image);
        const std::string refused = zvl::test::error_of<std::runtime_error>([&] { parse_model(b.glb()); });
        EXPECT_NE(refused.find(expected), std::string::npos) << refused;
    }
}

// PNG of any layout and JPEG, baseline or progressive, become four channels
// of 8 bits, or of 16 for a 16-bit PNG, with the pixels stb_image gave.
TEST(GltfParse, ImagesDecodeToFourChannelsOfTheirDepth)
{
    struct row {
        const char* label;
        std::vector<std::uint8_t> file;
        int bits;
    };
    // The bits are those expected after decoding, not those in the file: the palette image has
    // 4-bit entries and still comes out as 8.
    const row rows[] = {
        {"palette with alpha", zvl::test::png_file({3, 4, false, true}, 5, 3), 8},
        {"grey 16-bit", zvl::test::png_file({0, 16, true}, 5, 3), 16},
        {"grey and alpha", zvl::test::png_file({4, 8}, 5, 3), 8},
        {"progressive jpeg", zvl::test::jpeg_file({3, 2, 2, true}, 5, 3), 8},
    };
    for (const row& r : rows) {
        test::model_builder b;
        b.add_png_texture(std::vector<unsigned char>(r.file.begin(), r.file.end()));
        const tinygltf::Model model = parse_model(b.glb());
        ASSERT_EQ(model.images.size(), 1u) << r.label;
        const tinygltf::Image& image = model.images[0];
        EXPECT_EQ(image.width, 5) << r.label;
        EXPECT_EQ(image.height, 3) << r.label;
        EXPECT_EQ(image.component, 4) << r.label;
        EXPECT_EQ(image.bits, r.bits) << r.label;
        // 60 bytes at 8 bits and 120 at 16. The comparison below indexes the reference by this
        // size, so a mismatch has to stop the test here.
        ASSERT_EQ(image.image.size(), std::size_t(5 * 3 * 4 * r.bits / 8)) << r.label;
        int w = 0, h = 0, c = 0;
        const int size = static_cast<int>(r.file.size());
        // stb_image returns different pointer types for the two depths; holding them as void lets
        // one owner free either. The final argument 4 asks for four channels whatever the file
        // has, so both buffers have the same layout.
        std::unique_ptr<void, decltype(&stbi_image_free)> reference(
            r.bits == 16 ? static_cast<void*>(stbi_load_16_from_memory(r.file.data(), size, &w, &h, &c, 4))
                         : static_cast<void*>(stbi_load_from_memory(r.file.data(), size, &w, &h, &c, 4)),
            stbi_image_free);
        ASSERT_NE(reference, nullptr) << r.label;
        const auto* expected = static_cast<const unsigned char*>(reference.get());
        // JPEG decoders round differently by a level or two; PNG is exact.
        const int tolerance = r.file[0] == 0xFF ? 3 : 0;
        // Samples of 16 bits are compared byte by byte, which holds only because their tolerance
        // is zero; a nonzero one would mean little for a high byte.
        for (std::size_t i = 0; i < image.image.size(); ++i)
            ASSERT_LE(std::abs(int(image.image[i]) - int(expected[i])), tolerance) << r.label << " " << i;
    }
}

} // namespace
} // namespace zvl::gltf
