// Real encoded images: ETC1 blocks from etc1tool and ASTC blocks from
// astcenc (test-time tools only), decoded here, by Mesa, and by the tool's
// own decompressor.

#include "compressed_blocks.hpp"
#include "fxr_gl_test.hpp"

#include <zvl/fxr/ktx/texture_decoder.hpp>

#include <zvl/test_support/temp_folder.hpp>

#include <gtest/gtest.h>

#include <stb_image.h>
#include <stb_image_write.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace zvl;
using bytes = std::vector<std::uint8_t>;

// A picture with gradients, hard edges and varying alpha. Its checker edges
// fall inside blocks, so the encoders lose detail: the "holds the picture"
// checks only tell a decoded picture from noise (mean difference ~85).
bytes test_picture(int width, int height, int channels)
{
    bytes pixels(static_cast<std::size_t>(width) * height * channels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * channels];
            p[0] = static_cast<std::uint8_t>(255 * x / (width - 1));
            p[1] = static_cast<std::uint8_t>(((x / 5 + y / 5) % 2) ? 220 : 40);
            p[2] = static_cast<std::uint8_t>(127 + 120 * std::sin(x * 0.3 + y * 0.2));
            if (channels == 4)
                p[3] = static_cast<std::uint8_t>(255 * y / (height - 1));
        }
    }
    return pixels;
}

bytes read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

void run(const std::string& command)
{
    ASSERT_EQ(std::system((command + " > /dev/null 2>&1").c_str()), 0) << command << " (is the tool installed?)";
}

bytes read_png(const std::filesystem::path& path, int channels)
{
    int w = 0, h = 0, n = 0;
    stbi_uc* data = stbi_load(path.c_str(), &w, &h, &n, channels);
    if (data == nullptr)
        return {};
    bytes out(data, data + static_cast<std::size_t>(w) * h * channels);
    stbi_image_free(data);
    return out;
}

int largest_difference(const bytes& a, const bytes& b)
{
    int largest = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        largest = std::max(largest, std::abs(int{a[i]} - int{b[i]}));
    return largest;
}

double mean_difference(const bytes& a, const bytes& b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int{a[i]} - int{b[i]});
    return sum / static_cast<double>(a.size());
}

class compressed_encoder_test : public test::fxr_gl_test {
protected:
    test::temp_folder folder;
};

TEST_F(compressed_encoder_test, etc1tool_blocks_decode_as_mesa_and_etc1tool_decode_them)
{
    constexpr int width = 36, height = 20;
    const bytes picture = test_picture(width, height, 3);
    const auto png = folder.path() / "picture.png";
    const auto pkm = folder.path() / "picture.pkm";
    const auto decoded_png = folder.path() / "decoded.png";
    ASSERT_NE(stbi_write_png(png.c_str(), width, height, 3, picture.data(), width * 3), 0);
    run("etc1tool " + png.string() + " --encode -o " + pkm.string());
    run("etc1tool " + pkm.string() + " --decode -o " + decoded_png.string());

    // PKM: 16-byte header, then the ETC1 blocks.
    const bytes file = read_file(pkm);
    ASSERT_EQ(file.size(), 16u + (width / 4) * (height / 4) * 8);
    const bytes blocks(file.begin() + 16, file.end());
    const fxr::texture_decoder decoder = fxr::get_texture_decoder(0x9274);
    bytes decoded(std::size_t{width} * height * 4);
    ASSERT_TRUE(decoder.decode(width, height, 8, 4, blocks, decoded));

    EXPECT_EQ(decoded, test::mesa_decode(test::etc_formats()[4], width, height, blocks));
    bytes rgb;
    for (std::size_t i = 0; i < decoded.size(); i += 4)
        rgb.insert(rgb.end(), decoded.begin() + i, decoded.begin() + i + 3);
    EXPECT_EQ(rgb, read_png(decoded_png, 3));
    EXPECT_LT(mean_difference(rgb, picture), 40.0) << "the blocks hold the picture";
}

struct astc_case {
    const char* footprint;
    std::size_t format_index; // into test::astc_formats()
    bool srgb;
};

// Mesa agrees byte for byte. astcenc's decompressor rounds the linear
// 16-bit colour to 8 bits where the decoder (and Mesa) keep its top 8 bits:
// measured on these images it differs by at most 1 in the linear formats
// and not at all in the sRGB ones, which is the tolerance allowed.
TEST_F(compressed_encoder_test, astcenc_blocks_decode_as_mesa_and_astcenc_decode_them)
{
    constexpr int width = 40, height = 30;
    const bytes picture = test_picture(width, height, 4);
    const auto png = folder.path() / "picture.png";
    ASSERT_NE(stbi_write_png(png.c_str(), width, height, 4, picture.data(), width * 4), 0);
    const auto formats = test::astc_formats();
    for (const astc_case& c :
         {astc_case{"4x4", 0, false}, astc_case{"6x6", 4, false}, astc_case{"8x8", 7, false},
          astc_case{"12x12", 13, false}, astc_case{"5x4", 14 + 1, true}, astc_case{"10x6", 14 + 9, true}}) {
        const test::compressed_format& format = formats[c.format_index];
        const auto astc = folder.path() / (std::string(c.footprint) + ".astc");
        const auto decoded_png = folder.path() / (std::string(c.footprint) + ".png");
        run(std::string("astcenc ") + (c.srgb ? "-cs " : "-cl ") + png.string() + " " + astc.string() + " " +
            c.footprint + " -fast");
        run(std::string("astcenc ") + (c.srgb ? "-ds " : "-dl ") + astc.string() + " " + decoded_png.string());

        // .astc: 16-byte header, then the blocks.
        const bytes file = read_file(astc);
        const std::size_t blocks = std::size_t{(width + format.block_width - 1) / format.block_width} *
                                   ((height + format.block_height - 1) / format.block_height);
        ASSERT_EQ(file.size(), 16 + blocks * 16) << c.footprint;
        const bytes data(file.begin() + 16, file.end());
        const fxr::texture_decoder decoder = fxr::get_texture_decoder(format.internal_format);
        bytes decoded(std::size_t{width} * height * 4);
        ASSERT_TRUE(decoder.decode(width, height, 16, 4, data, decoded));

        const bytes mesa = test::mesa_decode(format, width, height, data);
        EXPECT_EQ(largest_difference(decoded, mesa), 0) << c.footprint << (c.srgb ? " sRGB" : "");
        const bytes reference = read_png(decoded_png, 4);
        ASSERT_EQ(reference.size(), decoded.size()) << c.footprint;
        EXPECT_LE(largest_difference(decoded, reference), c.srgb ? 0 : 1) << c.footprint << (c.srgb ? " sRGB" : "");
        EXPECT_LT(mean_difference(decoded, picture), 40.0) << c.footprint << ": the blocks hold the picture";
    }
}

} // namespace
