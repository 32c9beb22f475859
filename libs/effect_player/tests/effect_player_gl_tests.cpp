// The main road on Mesa: push -> recognizer -> empty effect -> pixels.
#include "camera_frames.hpp"
#include "effect_context_fixture.hpp"
#include "image_kinds_support.hpp"
#include "player_gl_test.hpp"
#include "zvl/effect_player/effect_player.hpp"

#include <zvl/interfaces/effect_manager.hpp>
#include <zvl/interfaces/effect_player.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/test_support/gl_context.hpp>
#include <zvl/test_support/log_recorder.hpp>
#include <zvl/test_support/temp_folder.hpp>
#include <zvl/utils/gcd_scheduler.hpp>
#include <zvl/utils/utility_manager.hpp>

#include <zvl/fxr/gl/gl_loader.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <unordered_set>

namespace zvl {
namespace {

using bytes = std::vector<std::uint8_t>;

using test::camera_frames;

constexpr std::uint32_t k_width = 64;
constexpr std::uint32_t k_height = 48;

class effect_player_gl : public test::player_gl_test {
protected:
    effect_player_gl() : player_gl_test(k_width, k_height) {}

    void SetUp() override
    {
        // A fatal assertion only leaves the function it stands in, so the base set-up can fail and
        // still return here. The check keeps a player from being created on a half-made fixture.
        test::player_gl_test::SetUp();
        if (HasFatalFailure())
            return;
        // A folder that exists but holds no config.json, which the failed-load test asks for by
        // name.
        std::filesystem::create_directory(folder.path() / "no_config");
        create_player(k_width, k_height, folder.path());
        // Mode 2 draws the newest push without waiting for the recognizer; a strict mode could
        // answer -1 right after a push.
        player->set_render_consistency_mode(2);
        player->surface_created(k_width, k_height);
    }

    // What the player drew for the pushed image, top row first.
    bytes drawn(full_image_t image)
    {
        player->push_frame(image);
        // Frames are numbered from 1 in push order, so the count goes up before it is compared.
        // The numbers agree only while every push of a test goes through this helper.
        EXPECT_EQ(player->draw(), static_cast<std::int64_t>(++m_pushed));
        auto pixels = player->read_pixels();
        EXPECT_EQ(pixels.format, static_cast<std::int32_t>(interfaces::pixel_format::rgba));
        EXPECT_EQ(pixels.width, static_cast<std::int32_t>(k_width));
        EXPECT_EQ(pixels.height, static_cast<std::int32_t>(k_height));
        // The checks above do not stop the function. An empty result makes a caller's comparison
        // fail instead of reading beyond the buffer.
        if (!pixels.data.data || pixels.data.size < k_width * k_height * 4)
            return {};
        bytes read_back(pixels.data.data, pixels.data.data + k_width * k_height * 4);
        // The host's framebuffer shows the same picture (its rows bottom first).
        const bytes host = m_host->read_rgba();
        // Walks the rows from 47 down to 0. The comparison comes before the decrement, so the
        // unsigned counter does not wrap inside the body; the first row copied starts at byte 47 *
        // 256 = 12032.
        bytes host_top_first;
        for (std::uint32_t row = k_height; row-- > 0;)
            host_top_first.insert(host_top_first.end(), host.begin() + row * k_width * 4,
                                  host.begin() + (row + 1) * k_width * 4);
        EXPECT_EQ(host_top_first, read_back);
        return read_back;
    }

    std::uint64_t m_pushed = 0;
};

// Each colour channel follows its own formula, wrapped to a byte, so swapped channels or flipped
// rows change the result. Pixel 100 is 500 mod 256 = 244, then 255 - 300 wrapped to 211, then 14,
// with alpha 255.
bytes rgba_pattern()
{
    bytes out;
    for (std::uint32_t i = 0; i < k_width * k_height; ++i)
        out.insert(out.end(), {static_cast<std::uint8_t>(i * 5), static_cast<std::uint8_t>(255 - i * 3),
                               static_cast<std::uint8_t>(i / 7), 255});
    return out;
}

// The textbook BT.601 full-range conversion.
std::array<double, 3> reference_rgb(double y, double u, double v)
{
    // With y = 20, u = 90 and v = 200, red is 20 + 1.402 * 72 = 120.9, while green (-18.3) and
    // blue (-47.3) end at 0.
    const double kr = 0.299, kb = 0.114, kg = 1.0 - kr - kb;
    double luma = y / 255.0, cb = (u - 128.0) / 255.0, cr = (v - 128.0) / 255.0;
    double r = luma + 2.0 * (1.0 - kr) * cr;
    double b = luma + 2.0 * (1.0 - kb) * cb;
    // Green is solved from the luma sum with red and blue not yet clamped; clamping them earlier
    // would shift it for colours outside the range.
    double g = (luma - kr * r - kb * b) / kg;
    auto to_byte = [](double x) { return std::clamp(x, 0.0, 1.0) * 255.0; };
    return {to_byte(r), to_byte(g), to_byte(b)};
}

TEST_F(effect_player_gl, interleaved_frames_come_back_exactly)
{
    const bytes rgba = rgba_pattern();
    EXPECT_EQ(drawn(camera_frames::bpc8(k_width, k_height, pixel_buffer_format::bpc8_rgba, rgba)), rgba);

    bytes bgra = rgba;
    for (std::size_t p = 0; p < bgra.size(); p += 4)
        std::swap(bgra[p], bgra[p + 2]);
    EXPECT_EQ(drawn(camera_frames::bpc8(k_width, k_height, pixel_buffer_format::bpc8_bgra, bgra)), rgba);
    expect_no_gl_errors();
}

TEST_F(effect_player_gl, yuv_frames_match_the_reference_conversion)
{
    bytes y(k_width * k_height);
    // Luma runs from 20 to 219 and differs between neighbours (20, 33, 46 and so on), so a shifted
    // or wrongly strided plane shows up.
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = static_cast<std::uint8_t>(20 + (i * 13) % 200);
    // One chroma value for the whole picture keeps the way chroma is upsampled out of the
    // comparison.
    const std::uint8_t u = 90, v = 200;
    const std::size_t chroma = (k_width / 2) * (k_height / 2);
    bytes uv;
    for (std::size_t i = 0; i < chroma; ++i)
        uv.insert(uv.end(), {u, v});

    for (bool i420 : {false, true}) {
        const bytes shown = drawn(i420 ? camera_frames::i420(k_width, k_height, y, bytes(chroma, u), bytes(chroma, v))
                                       : camera_frames::nv12(k_width, k_height, y, uv));
        // drawn() may return an empty vector; this stops the test before the loop indexes it.
        ASSERT_EQ(shown.size(), y.size() * 4);
        for (std::size_t i = 0; i < y.size(); ++i) {
            const auto expected = reference_rgb(y[i], u, v);
            // Two levels of tolerance leave room for rounding in the shader and in the 8-bit
            // target. The assertion ends the test at the first wrong pixel rather than reporting
            // thousands.
            for (std::size_t k = 0; k < 3; ++k)
                ASSERT_NEAR(shown[i * 4 + k], expected[k], 2.0) << (i420 ? "i420" : "nv12") << " pixel " << i;
        }
    }
    expect_no_gl_errors();
}

TEST_F(effect_player_gl, first_draw_and_failed_loads_leave_the_empty_effect_current)
{
    player->draw();
    auto manager = player->effect_manager();
    EXPECT_EQ(manager->current()->url(), "");
    EXPECT_EQ(manager->current()->state(), 2);

    // A load that fails still returns an effect, not null: it carries the current effect's url and
    // the same state 2 a successful load ends in.
    auto loaded = manager->load("no_config");
    EXPECT_EQ(manager->current()->url(), loaded->url());
    EXPECT_EQ(loaded->url(), "");
    EXPECT_EQ(loaded->state(), 2);
    expect_no_gl_errors();
}

struct effect_infos final : interfaces::effect_info_listener {
    void on_effect_info_updated(const interfaces::effect_info& info) override { seen.push_back(info); }
    std::vector<interfaces::effect_info> seen;
};

TEST_F(effect_player_gl, an_effect_with_two_face_trackers_asks_for_the_face_tracker_with_two_faces)
{
    // Face slots 0 and 1, each followed by an entity with a quad under it.
    const auto effect = folder.path() / "faces";
    std::filesystem::create_directories(effect / "shaders");
    std::ofstream(effect / "shaders/quad.vert") << "layout(location = 0) in vec2 attrib_pos;\n"
                                                   "void main() { gl_Position = vec4(attrib_pos, 0.0, 1.0); }\n";
    std::ofstream(effect / "shaders/quad.frag") << "layout(location = 0) out vec4 frag_color;\n"
                                                   "void main() { frag_color = vec4(1.0, 0.0, 0.0, 1.0); }\n";
    std::ofstream(effect / "config.json") << R"({"scene": "faces",
        "assets": {"materials": {"quad": {"path": "shaders/quad",
                                          "state": {"blend": "off", "zwrite": false, "ztest": false,
                                                    "colorwrite": true, "backfaces": true}}},
                   "faces": {"f0": {"index": 0}, "f1": {"index": 1}}},
        "entities": {
            "a": {"components": {"face_tracker": {"face": "f0"}}},
            "b": {"components": {"face_tracker": {"face": "f1"}}},
            "qa": {"layer": "l0", "components": {"mesh_instance": {"mesh": "$builtin$meshes/fs_tri",
                                                                   "materials": ["quad"]}}},
            "qb": {"layer": "l0", "components": {"mesh_instance": {"mesh": "$builtin$meshes/fs_tri",
                                                                   "materials": ["quad"]}}}},
        "hierarchy": {"root": ["a", "b"], "a": ["qa"], "b": ["qb"]}})";

    auto infos = std::make_shared<effect_infos>();
    player->add_effect_info_listener(infos);
    // The short name is looked up in the folder the player was created with, and the url comes
    // back as the full path with a slash at the end.
    auto loaded = player->effect_manager()->load("faces");
    ASSERT_EQ(loaded->state(), 2);
    EXPECT_EQ(loaded->url(), effect.string() + "/");
    // The push after the activation applies what the effect published.
    drawn(camera_frames::bpc8(k_width, k_height, pixel_buffer_format::bpc8_rgba, rgba_pattern()));

    ASSERT_EQ(infos->seen.size(), 1u);
    EXPECT_EQ(infos->seen[0].url, effect.string() + "/");
    EXPECT_EQ(infos->seen[0].recognizer_features,
              std::unordered_set<interfaces::feature_id>{interfaces::feature_id::zor});
    // Two trackers on two different slots raise the limit to 2. The reference cast throws if the
    // player is of another type.
    EXPECT_EQ(dynamic_cast<effect_player&>(*player).recognizer_engine().options().max_faces.load(), 2);
    expect_no_gl_errors();
}

TEST_F(effect_player_gl, destruction_without_the_surface_and_without_a_current_context)
{
    const bytes rgba = rgba_pattern();
    drawn(camera_frames::bpc8(k_width, k_height, pixel_buffer_format::bpc8_rgba, rgba));
    // The host tore its context down first and never reported the surface
    // destruction: the GL names are dropped, nothing is called on them.
    ASSERT_TRUE(context().release_current());
    test::log_recorder log;
    player.reset();
    EXPECT_EQ(log.count(severity_level::error, "EffectPlayer",
                        "Surface should be destroyed before effect player destruction"),
              1u);
    // The GL error check needs a current context again.
    context().make_current();
    m_host->bind_draw();
    expect_no_gl_errors();
}

TEST_F(effect_player_gl, the_utilities_go_right_after_a_player_whose_effect_still_decodes)
{
    // The effect's script asks for pictures it does not wait for: their
    // reads and decodes are still queued when the host lets everything go.
    constexpr int pictures = 24;
    const std::filesystem::path effect = folder.path() / "decoding";
    std::filesystem::create_directory(effect);
    // Each picture decodes to 1024 * 1024 * 4 bytes, or 4 MiB, so 24 of them make it likely that
    // work is left when the player goes.
    const auto png = test::png_bytes(
        1024, 1024, 4, test::rgba_image(1024, 1024, [](int x, int y) {
            return std::array<std::uint8_t, 4>{std::uint8_t(x), std::uint8_t(y), std::uint8_t(x ^ y), 255};
        }));
    for (int i = 0; i < pictures; ++i)
        std::ofstream(effect / ("picture" + std::to_string(i) + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    std::ofstream(effect / "config.json") << test::scripted_config();
    std::ofstream(effect / "main.js") << "var kept = [];"
                                         " for (var i = 0; i < "
                                      << pictures
                                      << "; ++i) kept.push(zvl.assetManager.createResource('picture' + i + '.png'));";
    const auto loaded = player->effect_manager()->load(effect.string());
    ASSERT_EQ(loaded->state(), 2);
    // State 2 alone would not do, as a load that failed answers it too; the url tells the two
    // apart.
    ASSERT_NE(loaded->url(), "");

    // The order matters here: player first, then the utilities, then a wait for the scheduler,
    // which outlives both. Queued reads and decodes must finish with neither of them held by the
    // test any more.
    player->surface_destroyed();
    player.reset();
    utilities.reset();
    gcd_scheduler::instance().wait_idle();

    // A new set-up serves the next player as usual.
    create_player(k_width, k_height, folder.path());
    player->surface_created(k_width, k_height);
    player->draw();
    EXPECT_EQ(player->effect_manager()->current()->state(), 2);
    expect_no_gl_errors();
}

} // namespace
} // namespace zvl
