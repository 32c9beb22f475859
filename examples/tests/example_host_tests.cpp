// The example host as a user runs it: a separate process over the bundled
// sample picture, judged by the files it writes, its output and its exit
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

// An --out folder that does not exist yet is made, parents included; a
// path that is a file is refused before anything is drawn.
TEST(example_host, makes_the_out_folder)
{
    zvl::test::temp_folder out;
    const fs::path nested = out.path() / "example-output" / "today";
    run_result run = run_host({"--resources", k_data.string(), "--out", nested.string(),
                               (k_data / "sample.png").string()});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(same_picture(read_png(nested / "sample.png"), read_png(k_data / "sample.png"), 2));

    const fs::path file = nested / "sample.png";
    run = run_host({"--resources", k_data.string(), "--out", file.string(), (k_data / "sample.png").string()});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(file.string() + ": cannot create the folder"), std::string::npos) << run.output;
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

// ---- picture files ------------------------------------------------------------

// One kind of input file: its format, its channels, and whether the output
// keeps alpha.
struct picture_file {
    const char* name;
    int channels;
    bool keeps_alpha;
};

// A 64 x 48 gradient of `channels` channels, alpha (where present) opaque,
// written as `name` (its extension names the format).
fs::path write_gradient(const fs::path& folder, const picture_file& file)
{
    constexpr int width = 64, height = 48;
    std::vector<unsigned char> pixels(std::size_t(width) * height * file.channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < file.channels; ++c) {
                const bool alpha = (file.channels == 2 && c == 1) || c == 3;
                pixels[(std::size_t(y) * width + x) * file.channels + c] =
                    alpha ? 255 : static_cast<unsigned char>(x * 4 + y * (c + 1));
            }
    const fs::path path = folder / file.name;
    const std::string extension = path.extension().string();
    int written = 0;
    if (extension == ".png")
        written = stbi_write_png(path.c_str(), width, height, file.channels, pixels.data(), width * file.channels);
    else if (extension == ".bmp")
        written = stbi_write_bmp(path.c_str(), width, height, file.channels, pixels.data());
    else if (extension == ".tga")
        written = stbi_write_tga(path.c_str(), width, height, file.channels, pixels.data());
    EXPECT_NE(written, 0) << path;
    return path;
}

int channels_of(const fs::path& path)
{
    int width = 0, height = 0, channels = 0;
    return stbi_info(path.c_str(), &width, &height, &channels) ? channels : 0;
}

// Every kind of file in one run (each decoded while the one before is
// drawn): the pictures come back as they were, as PNG files with alpha only
// where the input has it.
TEST(example_host, reads_every_kind_of_picture_and_keeps_alpha_only_where_the_input_has_it)
{
    const picture_file files[] = {
        {"grey.png", 1, false}, {"grey_alpha.png", 2, true},  {"rgb.png", 3, false},
        {"rgba.png", 4, true},  {"rgb_bitmap.bmp", 3, false}, {"rgba_targa.tga", 4, true},
    };
    zvl::test::temp_folder in;
    zvl::test::temp_folder out;
    std::vector<std::string> arguments = {"--resources", k_data.string(), "--out", out.path().string()};
    for (const picture_file& file : files)
        arguments.push_back(write_gradient(in.path(), file).string());
    const run_result run = run_host(arguments);
    ASSERT_EQ(run.status, 0) << run.output;
    for (const picture_file& file : files) {
        const fs::path input = in.path() / file.name;
        const fs::path output = out.path() / (input.stem().string() + ".png");
        EXPECT_TRUE(same_picture(read_png(output), read_png(input), 2)) << file.name;
        EXPECT_EQ(channels_of(output), file.keeps_alpha ? 4 : 3) << file.name;
    }
}

// Picture `k` of a series, each unlike the others, with sizes that change
// along the series: "picture_<k>.png", an opaque RGB file.
fs::path write_picture_of_series(const fs::path& folder, int k)
{
    const int width = k % 3 == 2 ? 80 : 64, height = k % 4 == 3 ? 60 : 48;
    std::vector<unsigned char> rgb(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<unsigned char>(i * (k + 1) / 7 + k * 23);
    const fs::path path = folder / ("picture_" + std::to_string(k) + ".png");
    EXPECT_NE(stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3), 0) << path;
    return path;
}

// More pictures than the host decodes or encodes at once, of changing sizes
// and each unlike the others: every output is its own input, so no buffer
// handed on to a later picture shows up in the wrong file.
TEST(example_host, many_pictures_of_changing_sizes_each_come_back_as_they_were)
{
    constexpr int count = 11;
    zvl::test::temp_folder in;
    zvl::test::temp_folder out;
    std::vector<std::string> arguments = {"--resources", k_data.string(), "--out", out.path().string()};
    for (int k = 0; k < count; ++k)
        arguments.push_back(write_picture_of_series(in.path(), k).string());
    const run_result run = run_host(arguments);
    ASSERT_EQ(run.status, 0) << run.output;
    for (int k = 0; k < count; ++k) {
        const std::string name = "picture_" + std::to_string(k) + ".png";
        EXPECT_TRUE(same_picture(read_png(out.path() / name), read_png(in.path() / name), 2)) << name;
    }
}

// Pictures unlike each other, drawn with the effect in one run, come out as
// each does in a run of its own: every picture is drawn from frames of
// itself, never from the one before it, and is read back after its own
// draw.
TEST(example_host, pictures_drawn_with_an_effect_in_one_run_match_each_drawn_alone)
{
    constexpr int count = 5;
    zvl::test::temp_folder in;
    zvl::test::temp_folder together;
    const std::vector<std::string> effect = {"--resources", k_data.string(), "--effect",
                                             (k_data / "e2e_effect").string()};
    std::vector<std::string> arguments = effect;
    arguments.insert(arguments.end(), {"--out", together.path().string()});
    std::vector<fs::path> pictures;
    for (int k = 0; k < count; ++k) {
        pictures.push_back(write_picture_of_series(in.path(), k));
        arguments.push_back(pictures.back().string());
    }
    const run_result run = run_host(arguments);
    ASSERT_EQ(run.status, 0) << run.output;
    for (const fs::path& input : pictures) {
        zvl::test::temp_folder alone;
        std::vector<std::string> single = effect;
        single.insert(single.end(), {"--out", alone.path().string(), input.string()});
        const run_result reference = run_host(single);
        ASSERT_EQ(reference.status, 0) << reference.output;
        const picture expected = read_png(alone.path() / input.filename());
        ASSERT_FALSE(expected.rgba.empty()) << input;
        EXPECT_TRUE(same_picture(read_png(together.path() / input.filename()), expected, 2)) << input;
    }
}

// A picture that cannot be decoded ends the run with the host's status once
// the pictures before it are written.
TEST(example_host, an_undecodable_picture_stops_the_run_after_the_ones_before)
{
    zvl::test::temp_folder in;
    zvl::test::temp_folder out;
    for (const char* name : {"truncated.png", "text.png"}) {
        const fs::path bad = in.path() / name;
        std::FILE* f = std::fopen(bad.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (std::string(name) == "truncated.png") {
            // A valid signature and the start of a header, then nothing.
            static const unsigned char head[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H'};
            std::fwrite(head, 1, sizeof head, f);
        } else {
            std::fputs("not a picture", f);
        }
        std::fclose(f);
        const run_result run = run_host({"--resources", k_data.string(), "--out", out.path().string(),
                                         (k_data / "sample.png").string(), bad.string()});
        EXPECT_EQ(run.status, 1) << name << run.output;
        EXPECT_NE(run.output.find(bad.string()), std::string::npos) << run.output;
        EXPECT_TRUE(fs::exists(out.path() / "sample.png")) << name;
        EXPECT_FALSE(fs::exists(out.path() / name)) << name;
        fs::remove(out.path() / "sample.png");
    }
}

// Pictures are written behind the drawing of the next ones; a picture that
// cannot be written still ends the run with 1 before any later one is
// written, and the ones before it are complete. The blocked picture comes
// early (later ones are still being encoded) or late (the host has gone
// round its writers several times).
TEST(example_host, an_unwritable_output_stops_the_run_after_the_ones_before)
{
    constexpr int count = 8;
    const picture sample = read_png(k_data / "sample.png");
    for (const int blocked : {1, 6}) {
        zvl::test::temp_folder in;
        zvl::test::temp_folder out;
        std::vector<std::string> arguments = {"--resources", k_data.string(), "--out", out.path().string()};
        for (int k = 0; k < count; ++k) {
            const std::string name = "picture_" + std::to_string(k) + ".png";
            fs::copy_file(k_data / "sample.png", in.path() / name);
            arguments.push_back((in.path() / name).string());
        }
        // A folder where the output file would go.
        const std::string blocked_name = "picture_" + std::to_string(blocked) + ".png";
        fs::create_directory(out.path() / blocked_name);
        const run_result run = run_host(arguments);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(blocked_name + ": cannot write the picture"), std::string::npos) << run.output;
        for (int k = 0; k < count; ++k) {
            const fs::path output = out.path() / ("picture_" + std::to_string(k) + ".png");
            if (k < blocked) {
                EXPECT_TRUE(same_picture(read_png(output), sample, 2)) << blocked << " " << output;
            } else if (k > blocked) {
                EXPECT_FALSE(fs::exists(output)) << blocked << " " << output;
            }
        }
    }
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

// An effect that tracks faces and hands and morphs the face: a face
// tracker with a nested lips morph, a hand tracker and a beauty
// "face_morphing" component under the tracked entity, over the camera
// image.
TEST(example_host, draws_an_effect_of_trackers_and_face_morphs)
{
    zvl::test::temp_folder effect;
    zvl::test::temp_folder out;
    fs::copy(k_data / "e2e_effect/shaders", effect.path() / "shaders");
    std::FILE* config = std::fopen((effect.path() / "config.json").c_str(), "w");
    ASSERT_NE(config, nullptr);
    std::fputs(R"({"scene": "morphs",
        "assets": {
            "attachments": {"main": {"type": "color", "clear": [0, 0, 0, 1]}},
            "images": {"camera": {"type": "procedural_texture", "algorithm": "camera_composer"}},
            "materials": {"bg": {"path": "shaders/bg", "samplers": [{"name": "tex_camera", "image": "camera"}],
                                 "state": {"blend": "off", "zwrite": false, "ztest": false, "colorwrite": true,
                                           "backfaces": true}}},
            "meshes": {"hand": "$builtin$meshes/quad"},
            "faces": {"face": {"index": 0}},
            "hands": {"hand": {"mesh": "hand"}},
            "morphs": {"beauty": {"type": "beauty"}}},
        "render_targets": {"main": ["main"]},
        "layers": {"background": {}},
        "entities": {
            "bg": {"layer": "background",
                   "components": {"mesh_instance": {"mesh": "$builtin$meshes/fs_tri", "materials": ["bg"]}}},
            "head": {"components": {"face_tracker": {"face": "face", "face_morphing": {"lips": true}}}},
            "reshaped": {"components": {"face_morphing": {"morph": "beauty", "eyes_weight": 0.2,
                                                          "nose_weight": 0.4, "face_weight": 0.6}}},
            "ring": {"components": {"hand_tracker": {"hand": "hand", "tracking_type": "ring"}}}},
        "hierarchy": {"root": ["bg", "head", "ring"], "head": ["reshaped"]},
        "render_list": {"main": [{"layer": "background", "render_target": "main"}]}})",
               config);
    std::fclose(config);

    const run_result run = run_host({"--resources", k_data.string(), "--effect", effect.path().string(), "--out",
                                     out.path().string(), (k_data / "sample.png").string()});
    ASSERT_EQ(run.status, 0) << run.output;
    // The picture holds no face to morph: the camera image comes through.
    EXPECT_TRUE(same_picture(read_png(out.path() / "sample.png"), read_png(k_data / "sample.png"), 2));
}

} // namespace
