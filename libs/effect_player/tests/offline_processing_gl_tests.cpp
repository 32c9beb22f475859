// Offline processing on Mesa with real effects: the empty effect, which
// shows the camera image as it is, and the end-to-end effect of the example
// hosts.
#include "camera_frames.hpp"
#include "gl_engine_test.hpp"

#include <zvl/interfaces/effect_manager.hpp>
#include <zvl/interfaces/effect_manager_listeners.hpp>
#include <zvl/interfaces/effect_player.hpp>
#include <zvl/test_support/eventually.hpp>
#include <zvl/test_support/temp_folder.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/utils/utility_manager.hpp>

#include <gtest/gtest.h>

#include <stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace zvl {
namespace {

using bytes = std::vector<std::uint8_t>;
using pf = interfaces::pixel_format;
using test::camera_frames;

// Tests in this fixture call make_player themselves, because each needs its own surface size. The
// GL engine from the base class has to be running before any player exists and has to outlast it,
// which fixes the order in SetUp and TearDown.
class offline_gl : public test::gl_engine_test {
protected:
    void SetUp() override
    {
        test::gl_engine_test::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the set-up would carry on without a working GL engine.
        if (HasFatalFailure())
            return;
        utilities =
            utility_manager::initialize({ZVL_BUILTIN_RESOURCES_DIR, folder.path().string()}, severity_level::warning);
    }

    void make_player(std::int32_t width, std::int32_t height)
    {
        auto configuration = interfaces::effect_player_configuration::create(width, height);
        configuration->set_audio_enabled(false);
        player = interfaces::effect_player::create(configuration);
        player->surface_created(width, height);
    }

    void TearDown() override
    {
        // The player is null when set-up stopped early or the test never made one. The order
        // matters: the surface is destroyed while the player and the GL engine still exist, then
        // the player goes, then the utilities, and the engine last.
        if (player) {
            player->surface_destroyed();
            player.reset();
        }
        utilities.reset();
        test::gl_engine_test::TearDown();
    }

    test::temp_folder folder;
    std::unique_ptr<utility_manager> utilities;
    std::shared_ptr<interfaces::effect_player> player;
};

// Builds opaque RGBA pixels whose colour channels change at different rates, so a swapped channel
// or a shifted row shows up. The casts keep the low eight bits: pixel 60 gives 300 - 256 = 44, 255
// - 180 = 75, 60 / 7 = 8 and 255. From pixel 86 on, 255 - i * 3 wraps as an unsigned value, which
// is well defined.
bytes pattern(std::uint32_t width, std::uint32_t height)
{
    bytes out;
    for (std::uint32_t i = 0; i < width * height; ++i)
        out.insert(out.end(), {static_cast<std::uint8_t>(i * 5), static_cast<std::uint8_t>(255 - i * 3),
                               static_cast<std::uint8_t>(i / 7), 255});
    return out;
}

// Works on its own copy, so the caller's pixels stay as they were. The p + 3 bound skips an
// incomplete last pixel and makes an empty vector come back empty.
bytes swapped_red_blue(bytes pixels)
{
    for (std::size_t p = 0; p + 3 < pixels.size(); p += 4)
        std::swap(pixels[p], pixels[p + 2]);
    return pixels;
}

TEST_F(offline_gl, a_still_image_through_the_empty_effect_comes_back_in_the_asked_format)
{
    make_player(64, 48);
    player->effect_manager()->load("");
    const bytes rgba = pattern(64, 48);
    // The comparison is exact, with no tolerance: the pixels have to pass through unscaled and in
    // the same row order.
    EXPECT_EQ(player->process_image(rgba, 64, 48, camera_orientation::deg_0, false, pf::rgba, pf::rgba), rgba);
    EXPECT_EQ(player->process_image(rgba, 64, 48, camera_orientation::deg_0, false, pf::rgba, pf::bgra),
              swapped_red_blue(rgba));
    auto image = camera_frames::bpc8(64, 48, pixel_buffer_format::bpc8_rgba, rgba);
    data_t argb = player->process_image(image, pf::argb);
    // The size is asserted first because the loop below reads through the raw pointer. Pixel 777
    // is row 12, column 9, and its pattern is 45, 228, 111, 255, so the ARGB bytes there have to
    // be 255, 45, 228, 111.
    ASSERT_EQ(argb.size, rgba.size());
    for (std::size_t p : {std::size_t{0}, std::size_t{4 * 777}})
        EXPECT_EQ((bytes{argb.data + p, argb.data + p + 4}), (bytes{rgba[p + 3], rgba[p], rgba[p + 1], rgba[p + 2]}));
    expect_no_gl_errors();
}

TEST_F(offline_gl, a_quarter_turned_video_renders_at_the_turned_size)
{
    make_player(64, 48);
    player->effect_manager()->load("");
    // The orientation is given twice, here for the size of the effect and again on the image
    // itself, and the two have to agree.
    player->start_video_processing(64, 48, camera_orientation::deg_90, false, true);
    auto image =
        camera_frames::bpc8(64, 48, pixel_buffer_format::bpc8_rgba, pattern(64, 48), camera_orientation::deg_90);
    auto processed = player->process_video_frame(image, 1);
    data_t pixels = player->draw_video_frame(processed, 1, pf::rgba);
    EXPECT_EQ(pixels.size, 48u * 64 * 4);
    player->stop_video_processing(false);
    expect_no_gl_errors();
}

// Frames larger than the start's size and a caller buffer that is too
// small: the effect still writes its own size, and nothing is converted
// past what it wrote (the address sanitizer build checks the bounds).
TEST_F(offline_gl, larger_frames_and_short_buffers_stay_inside_the_written_pixels)
{
    make_player(640, 480);
    player->effect_manager()->load("");
    player->start_video_processing(640, 480, camera_orientation::deg_0, false, true);
    auto image = camera_frames::bpc8(1280, 720, pixel_buffer_format::bpc8_rgba, pattern(1280, 720));
    auto processed = player->process_video_frame(image, 1);
    data_t large = player->draw_video_frame(processed, 1, pf::bgra);
    EXPECT_EQ(large.size, 1280u * 720 * 4);
    // The buffer holds four pixels, far fewer than the frame needs. It comes from new[], so its
    // deleter has to use delete[].
    data_t small = player->draw_video_frame(processed, 2, pf::bgra,
                                            data_t(
                                                new std::uint8_t[16](), [](std::uint8_t* p) { delete[] p; }, 16));
    EXPECT_GE(small.size, 640u * 480 * 4);
    player->stop_video_processing(false);
}

// Decodes to four channels whatever the file holds, so the result is width * height * 4 bytes. A
// file that cannot be decoded gives an empty vector, which the caller has to check for.
bytes read_png(const std::filesystem::path& path, int& width, int& height)
{
    int channels = 0;
    stbi_uc* data = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (!data)
        return {};
    // The factors are widened before multiplying so that the byte count is not computed in int.
    // The pixels are copied before stb's own buffer is freed.
    bytes out(data, data + std::size_t(width) * std::size_t(height) * 4);
    stbi_image_free(data);
    return out;
}

TEST_F(offline_gl, the_end_to_end_effect_over_the_sample_matches_the_reference)
{
    int width = 0, height = 0, expected_width = 0, expected_height = 0;
    const bytes sample = read_png(std::filesystem::path(ZVL_E2E_DATA_DIR) / "sample.png", width, height);
    const bytes expected = read_png(ZVL_E2E_EXPECTED_PNG, expected_width, expected_height);
    ASSERT_FALSE(sample.empty());
    ASSERT_EQ(width, expected_width);
    ASSERT_EQ(height, expected_height);
    make_player(width, height);
    player->effect_manager()->load((std::filesystem::path(ZVL_E2E_DATA_DIR) / "e2e_effect").string());
    const bytes got =
        player->process_image(sample, width, height, camera_orientation::deg_0, false, pf::rgba, pf::rgba);
    ASSERT_EQ(got.size(), expected.size());
    // Each channel may differ from the reference by up to 2. The assertion stops at the first
    // larger difference; index 4098, for example, is reported as pixel 1024, channel 2.
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_LE(std::abs(int(got[i]) - int(expected[i])), 2) << "pixel " << i / 4 << " channel " << i % 4;
}

// The end-to-end script counts its updates and reports the running count
// as the effect event "frame".
struct script_counts final : interfaces::effect_event_listener {
    // The lock lets events arrive on another thread while the test reads the counts. An event
    // "frame" without a numeric "n" makes at() or stoi throw.
    void on_effect_event(const std::string& name, const std::unordered_map<std::string, std::string>& params) override
    {
        std::lock_guard lock(mutex);
        if (name == "frame")
            counts.push_back(std::stoi(params.at("n")));
    }
    std::vector<int> seen()
    {
        std::lock_guard lock(mutex);
        return counts;
    }
    std::mutex mutex;
    std::vector<int> counts;
};

TEST_F(offline_gl, each_drawn_video_frame_updates_the_end_to_end_script_once)
{
    make_player(64, 48);
    auto script = std::make_shared<script_counts>();
    // The listener is added before the load so that events sent during loading are counted too.
    // They become the baseline taken below.
    player->effect_manager()->add_effect_event_listener(script);
    player->effect_manager()->load((std::filesystem::path(ZVL_E2E_DATA_DIR) / "e2e_effect").string());
    player->start_video_processing(64, 48, camera_orientation::deg_0, false, true);
    const std::size_t before = script->seen().size();
    // back() on an empty vector is undefined, so with no event so far the running count is taken
    // as 0.
    const int count_before = before == 0 ? 0 : script->seen().back();
    constexpr int frames = 10;
    for (int i = 0; i < frames; ++i) {
        auto image = camera_frames::bpc8(64, 48, pixel_buffer_format::bpc8_rgba, pattern(64, 48));
        auto processed = player->process_video_frame(image);
        player->draw_video_frame(processed, std::uint64_t(i) * 100'000'000, pf::rgba);
    }
    // The events may arrive after the draws have returned, so the test polls. It waits for at
    // least ten more, and the equality check after the stop then catches a surplus: from a
    // baseline of 1, a total of 12 would fail.
    EXPECT_TRUE(test::eventually([&] { return script->seen().size() >= before + frames; }));
    player->stop_video_processing(false);
    const std::vector<int> seen = script->seen();
    ASSERT_EQ(seen.size(), before + frames);
    EXPECT_EQ(seen.back(), count_before + frames);
    expect_no_gl_errors();
}

} // namespace
} // namespace zvl
