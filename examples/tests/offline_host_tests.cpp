// The offline example host as a user runs it: a separate process over
// generated test patterns, judged by the files it writes and its exit
// status.

#include "host_process.hpp"

#include <zvl/test_support/temp_folder.hpp>

#include <gtest/gtest.h>

#include <stb_image.h>
#include <stb_image_write.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Serves two purposes: the tests pass it to the host as the `--resources` folder, and `e2e_effect`
// is looked up inside it.
const fs::path k_data = ZVL_EXAMPLE_DATA_DIR;
constexpr int k_width = 64;
constexpr int k_height = 48;

using zvl::test::picture;
using zvl::test::read_png;
using zvl::test::run_result;

run_result run_host(const std::vector<std::string>& arguments)
{
    return zvl::test::run_process(ZVL_OFFLINE_HOST, arguments);
}

// Frame i of the test video: gradients that differ from frame to frame.
picture pattern(int i, int width = k_width, int height = k_height)
{
    // One operand is widened to `std::size_t` first, so the byte count is not computed in `int`.
    picture p{width, height, std::vector<unsigned char>(std::size_t(width) * height * 4)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* px = p.rgba.data() + (std::size_t(y) * width + x) * 4;
            // At 64 x 48 red peaks at 63 * 4 = 252 and green at 47 * 5 = 235, so neither wraps.
            // Only blue depends on `i`: it moves by 10 per frame, well over the tolerance of 2 the
            // tests use, so a repeated or swapped frame fails the comparison.
            px[0] = static_cast<unsigned char>(x * 4);
            px[1] = static_cast<unsigned char>(y * 5);
            px[2] = static_cast<unsigned char>((x + y + i * 10) % 256);
            px[3] = 255;
        }
    return p;
}

// The returned order is the frame order and becomes the order of the host's arguments; the
// unpadded file names would not sort that way from ten frames on. A failed write is reported but
// its path is still returned.
std::vector<std::string> write_patterns(const fs::path& folder, int count)
{
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        const picture p = pattern(i);
        const std::string path = (folder / ("in_" + std::to_string(i) + ".png")).string();
        EXPECT_TRUE(stbi_write_png(path.c_str(), p.width, p.height, 4, p.rgba.data(), p.width * 4));
        paths.push_back(path);
    }
    return paths;
}

// Compares all four channels, alpha included; a difference equal to `tolerance` still passes.
bool close(const unsigned char* a, const unsigned char* b, int tolerance)
{
    for (int c = 0; c < 4; ++c)
        if (std::abs(int(a[c]) - int(b[c])) > tolerance)
            return false;
    return true;
}

// Output numbering starts at 1, so input `i` is checked against `frame_name(i + 1)`: input 0 gives
// `frame_000001.png`.
std::string frame_name(int number)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06d.png", number);
    return name;
}

// GoogleTest builds a new fixture for each test, so both folders start fresh and the checks for
// absent files cannot see another test's output.
class offline_host : public ::testing::Test {
protected:
    // Puts the two folder options first, then `extra`, then the images in frame order.
    std::vector<std::string> arguments(std::vector<std::string> extra, const std::vector<std::string>& images)
    {
        std::vector<std::string> all = {"--resources", k_data.string(), "--out", out.path().string()};
        all.insert(all.end(), extra.begin(), extra.end());
        all.insert(all.end(), images.begin(), images.end());
        return all;
    }

    zvl::test::temp_folder in;
    zvl::test::temp_folder out;
};

TEST_F(offline_host, renders_every_frame_with_the_effect)
{
    const auto images = write_patterns(in.path(), 10);
    const run_result run = run_host(arguments({"--effect", (k_data / "e2e_effect").string(), "--fps", "10"}, images));
    // Stops here on failure, with the host's output as the message, since the files read below may
    // not exist.
    ASSERT_EQ(run.status, 0) << run.output;
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const picture got = read_png(out.path() / frame_name(i + 1));
        ASSERT_EQ(got.width, k_width);
        ASSERT_EQ(got.height, k_height);
        const picture input = pattern(i);
        // Upper left and lower right show the frame itself.
        for (auto [x, y] : {std::pair{4, 4}, std::pair{20, 18}, std::pair{40, 30}, std::pair{60, 44}})
            EXPECT_TRUE(close(got.at(x, y), input.at(x, y), 2)) << x << "," << y;
        // Lower left: the checker's green.
        const int green = got.at(8, 40)[1];
        // Either shade of the checker is accepted. The input's green at (8, 40) is 40 * 5 = 200,
        // at least 55 away from both, so the untouched frame cannot pass.
        EXPECT_TRUE(std::abs(green - 255) <= 2 || std::abs(green - 96) <= 2) << green;
        EXPECT_FALSE(close(got.at(8, 40), input.at(8, 40), 2));
        // Upper right: the model's texels, not the frame.
        EXPECT_FALSE(close(got.at(56, 6), input.at(56, 6), 2));
    }
    // Ten inputs must give exactly ten frames, and no sound file without `--audio`.
    EXPECT_FALSE(fs::exists(out.path() / frame_name(11)));
    EXPECT_FALSE(fs::exists(out.path() / "audio.wav"));
}

TEST_F(offline_host, without_an_effect_gives_back_the_frames)
{
    const auto images = write_patterns(in.path(), 3);
    const run_result run = run_host(arguments({"--passes", "1"}, images));
    ASSERT_EQ(run.status, 0) << run.output;
    for (int i = 0; i < 3; ++i) {
        const picture got = read_png(out.path() / frame_name(i + 1));
        const picture input = pattern(i);
        // Must hold before the loop, which indexes both buffers up to the size of `got`.
        ASSERT_EQ(got.rgba.size(), input.rgba.size());
        for (std::size_t p = 0; p < got.rgba.size(); p += 4)
            ASSERT_TRUE(close(&got.rgba[p], &input.rgba[p], 2)) << "frame " << i << " pixel " << p / 4;
    }
}

TEST_F(offline_host, audio_lasts_as_long_as_the_video)
{
    const auto images = write_patterns(in.path(), 10);
    const run_result run =
        run_host(arguments({"--effect", (k_data / "e2e_effect").string(), "--fps", "10", "--audio"}, images));
    ASSERT_EQ(run.status, 0) << run.output;
    const fs::path wav = out.path() / "audio.wav";
    // Ten frames at 10 fps last one second: a 44-byte WAV header plus 128000 bytes of samples.
    ASSERT_EQ(fs::file_size(wav), 128044u);
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(wav.c_str(), "rb"), std::fclose);
    std::vector<unsigned char> bytes(128044);
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), file.get()), bytes.size());
    // Past the header every sample byte must be zero, so the track is silent.
    for (std::size_t i = 44; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], 0) << i;
}

// Status 1 stands for bad arguments or input images, status 2 for an effect that fails to load.
TEST_F(offline_host, failures_of_the_host_and_of_the_library)
{
    const auto images = write_patterns(in.path(), 2);
    const picture other = pattern(0, 32, 32);
    const std::string odd = (in.path() / "odd.png").string();
    ASSERT_TRUE(stbi_write_png(odd.c_str(), 32, 32, 4, other.rgba.data(), 32 * 4));

    run_result run = run_host(arguments({}, {images[0], (in.path() / "missing.png").string()}));
    EXPECT_EQ(run.status, 1) << run.output;

    // The odd image is 32 x 32 after a 64 x 48 one; the message must name the file that differs.
    run = run_host(arguments({}, {images[0], odd}));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("frame size differs: " + odd), std::string::npos) << run.output;

    // Both images are valid here, so the missing effect is what fails.
    run = run_host(arguments({"--effect", (out.path() / "no_such_effect").string()}, images));
    EXPECT_EQ(run.status, 2) << run.output;

    // These lists bypass `arguments()`, so the host gets no arguments at all, then folders without
    // images, then a zero frame rate.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{}, {"--resources", "r", "--out", "o"}, {"--fps", "0", "a.png"}}) {
        EXPECT_EQ(run_host(bad).status, 1);
    }
}

} // namespace
