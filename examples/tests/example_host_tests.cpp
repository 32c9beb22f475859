// The example host as a user runs it: a separate process over the bundled
// sample picture, judged by the files it writes, its output and its exit
// status.
#include "host_process.hpp"

#include <zvl/test_support/temp_folder.hpp>

#include <gtest/gtest.h>
#include <stb_image.h>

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

const fs::path k_data = ZVL_EXAMPLE_DATA_DIR;

using zvl::test::picture;
using zvl::test::read_png;
using zvl::test::run_result;

run_result run_host(const std::vector<std::string>& arguments)
{
    return zvl::test::run_process(ZVL_EXAMPLE_HOST, arguments);
}

// Equal size and every channel within the tolerance; names the first pixel
// that differs.
::testing::AssertionResult same_picture(const picture& got, const picture& expected, int tolerance)
{
    if (got.width != expected.width || got.height != expected.height || got.rgba.empty())
        return ::testing::AssertionFailure() << "size " << got.width << "x" << got.height << " instead of "
                                             << expected.width << "x" << expected.height;
    for (std::size_t i = 0; i < got.rgba.size(); ++i)
        if (std::abs(int(got.rgba[i]) - int(expected.rgba[i])) > tolerance) {
            const std::size_t pixel = i / 4;
            return ::testing::AssertionFailure()
                   << "pixel (" << pixel % got.width << ", " << pixel / got.width << ") channel " << i % 4 << ": "
                   << int(got.rgba[i]) << " instead of " << int(expected.rgba[i]);
        }
    return ::testing::AssertionSuccess();
}

TEST(example_host, draws_the_end_to_end_effect_like_the_reference)
{
    zvl::test::temp_folder out;
    const run_result run = run_host({"--resources", k_data.string(), "--effect", (k_data / "e2e_effect").string(),
                                     "--out", out.path().string(), (k_data / "sample.png").string()});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(
        same_picture(read_png(out.path() / "sample.png"), read_png(ZVL_EXAMPLE_EXPECTED_DIR "/sample_e2e.png"), 2));
}

// One run, several pictures of different sizes: each is drawn from its own
// frames, none waits for a picture that never comes.
TEST(example_host, without_an_effect_gives_back_the_pictures)
{
    zvl::test::temp_folder out;
    const std::vector<fs::path> pictures = {k_data / "sample.png", k_data / "e2e_effect/images/checker.png"};
    std::vector<std::string> arguments = {"--resources", k_data.string(), "--out", out.path().string()};
    for (const fs::path& picture : pictures)
        arguments.push_back(picture.string());
    const run_result run = run_host(arguments);
    ASSERT_EQ(run.status, 0) << run.output;
    for (const fs::path& picture : pictures)
        EXPECT_TRUE(same_picture(read_png(out.path() / picture.filename()), read_png(picture), 2)) << picture;
}

// A format-2 effect that names no prefab is the library's base prefab
// alone, which shows the camera image as the empty effect does.
TEST(example_host, a_format_2_effect_of_the_base_alone_gives_back_the_picture)
{
    zvl::test::temp_folder effect;
    zvl::test::temp_folder out;
    std::FILE* config = std::fopen((effect.path() / "config.json").c_str(), "w");
    ASSERT_NE(config, nullptr);
    std::fputs(R"({"version": "2.0", "scene": "v2"})", config);
    std::fclose(config);
    const run_result run = run_host({"--resources", k_data.string(), "--effect", effect.path().string(), "--out",
                                     out.path().string(), (k_data / "sample.png").string()});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(same_picture(read_png(out.path() / "sample.png"), read_png(k_data / "sample.png"), 2));
}

// The same picture twice, then another, in one run with the effect: every
// picture is drawn with the effect over it.
TEST(example_host, draws_several_pictures_in_one_run)
{
    zvl::test::temp_folder in;
    zvl::test::temp_folder out;
    fs::copy_file(k_data / "sample.png", in.path() / "again.png");
    const run_result run =
        run_host({"--resources", k_data.string(), "--effect", (k_data / "e2e_effect").string(), "--out",
                  out.path().string(), (k_data / "sample.png").string(), (in.path() / "again.png").string(),
                  (k_data / "e2e_effect/images/checker.png").string()});
    ASSERT_EQ(run.status, 0) << run.output;
    const picture reference = read_png(ZVL_EXAMPLE_EXPECTED_DIR "/sample_e2e.png");
    EXPECT_TRUE(same_picture(read_png(out.path() / "sample.png"), reference, 2));
    EXPECT_TRUE(same_picture(read_png(out.path() / "again.png"), reference, 2));
    const picture checker = read_png(out.path() / "checker.png");
    const picture checker_in = read_png(k_data / "e2e_effect/images/checker.png");
    EXPECT_EQ(checker.width, checker_in.width);
    EXPECT_EQ(checker.height, checker_in.height);
}

TEST(example_host, a_missing_effect_folder_is_a_library_error)
{
    zvl::test::temp_folder out;
    const run_result run = run_host({"--resources", k_data.string(), "--effect", (out.path() / "missing").string(),
                                     "--out", out.path().string(), (k_data / "sample.png").string()});
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("Effect loading error. "), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(out.path() / "sample.png"));
}

TEST(example_host, refuses_incomplete_arguments)
{
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"--resources", "r", "--out", "o"}, {"--out"}, {"--bogus", "x", "a.png"}}) {
        const run_result run = run_host(arguments);
        EXPECT_EQ(run.status, 1) << run.output;
    }
}

} // namespace
