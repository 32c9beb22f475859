// An effect's device account as a scripted effect meets it in a player on
// Mesa: an account standing past its limit (a texture excused its kept
// source's bytes) keeps the effect drawing, since the library's own
// uploads and replacements no larger are never refused; resources a script
// drops are reclaimed without waiting for the script engine to collect, so
// a refusal does not depend on when it does.
#include "assets_test_support.hpp"
#include "camera_frames.hpp"
#include "composer_effect.hpp"
#include "image_kinds_support.hpp"
#include "player_gl_test.hpp"

#include <zvl/interfaces/effect.hpp>
#include <zvl/interfaces/effect_manager.hpp>
#include <zvl/interfaces/error_listener.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zvl {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t k_width = 64;
constexpr std::uint32_t k_height = 48;
// The per-image pixel budget: the account holds two such images, 512 KiB.
constexpr std::uint64_t k_image_pixels = 256 * 256;

void write_file(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

void write_png(const fs::path& file, std::uint32_t side, std::uint8_t value)
{
    const std::vector<std::uint8_t> png =
        test::png_bytes(side, side, 4, std::vector<std::uint8_t>(std::size_t{side} * side * 4, value));
    write_file(file, std::string(png.begin(), png.end()));
}

// The camera composer's picture, whose background mask the library
// uploads a placeholder for every frame; the script runs MODE once a frame
// and counts the refusals it meets.
constexpr const char* k_script = R"(
var MODE = 'none', am = null, tex = null, kept = [], k = 0, refusals = 0, last = '';
zvl.eventListener.on('onActivate', function () { am = zvl.scene.getAssetManager(); });
function texture(name) { return am.createImage(name, zvl.ImageType.TEXTURE).asTexture(); }
function show(t, path) { var r = am.createResource(path); t.loadResource(r); return r; }
function work() {
    if (MODE === 'keep') {
        // The image at the per-image bound through a resource kept, beside
        // its copy: both counted, past the account's limit with the rest.
        if (k === 1) kept.push(show(texture('kept'), 'big.png'));
    } else if (MODE === 'swap') {
        // One texture alternates two images every frame, each through a
        // resource dropped once shown.
        if (tex === null) tex = texture('shown');
        show(tex, k % 2 ? 'a.png' : 'b.png');
    } else if (MODE === 'churn') {
        // A resource made and dropped every frame, never shown.
        am.createResource('a.png');
    }
}
zvl.eventListener.on('onUpdate', function () {
    if (MODE === 'none') return;
    k++;
    try { work(); } catch (e) { refusals++; last = String(e && e.message ? e.message : e); }
});
function report() { return 'frames=' + k + ' refusals=' + refusals + (last ? ' last=' + last : ''); }
)";

struct recorded_errors final : interfaces::error_listener {
    void on_error(const std::string&, const std::string& message) override
    {
        std::lock_guard lock(mutex);
        messages.push_back(message);
    }
    std::mutex mutex;
    std::vector<std::string> messages;
};

class device_account_player : public test::player_gl_test {
protected:
    device_account_player(std::uint32_t width = k_width, std::uint32_t height = k_height)
        : player_gl_test(width, height), m_width(width), m_height(height)
    {}

    void SetUp() override
    {
        test::player_gl_test::SetUp();
        if (HasFatalFailure())
            return;
        const fs::path effect = folder.path() / "budget";
        write_file(effect / "config.json", test::k_composer_config);
        write_file(effect / "shaders/bg.vert", test::k_composer_vertex);
        write_file(effect / "shaders/bg.frag", test::k_composer_fragment);
        write_file(effect / "main.js", k_script);
        // 256 KiB at the per-image bound; 64 KiB each, an eighth of the
        // account.
        write_png(effect / "big.png", 256, 200);
        write_png(effect / "a.png", 128, 10);
        write_png(effect / "b.png", 128, 20);

        create_player(m_width, m_height, folder.path());
        // Set up by the utilities: the budget goes in after them and before
        // the effect's render engine is made.
        budget.emplace(k_image_pixels);
        // Each pushed frame is drawn by the draw that follows it.
        player->set_render_consistency_mode(2);
        player->surface_created(m_width, m_height);
        errors = std::make_shared<recorded_errors>();
        player->effect_manager()->add_error_listener(errors);
        m_effect = player->effect_manager()->load("budget");
        ASSERT_TRUE(m_effect);
        ASSERT_EQ(m_effect->state(), 2);
    }

    // Pushes a camera frame and draws it; false when the draw failed.
    bool draw_frame()
    {
        player->push_frame(camera());
        try {
            const std::int64_t drawn = player->draw();
            if (drawn < 0)
                ADD_FAILURE() << "draw " << drawn;
            return drawn >= 0;
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            return false;
        }
    }

    int draw_frames(int count)
    {
        int drawn = 0;
        for (int i = 0; i < count; ++i)
            drawn += draw_frame() ? 1 : 0;
        return drawn;
    }

    full_image_t camera() const
    {
        return test::camera_frames::bpc8(m_width, m_height, pixel_buffer_format::bpc8_rgba,
                                         std::vector<std::uint8_t>(std::size_t{m_width} * m_height * 4, 90));
    }

    std::vector<std::string> reported()
    {
        std::lock_guard lock(errors->mutex);
        return errors->messages;
    }

    std::optional<test::scoped_pixel_budget> budget;
    std::shared_ptr<recorded_errors> errors;
    std::shared_ptr<interfaces::effect> m_effect;
    std::uint32_t m_width;
    std::uint32_t m_height;
};

// An output far larger than the image budget: the render target alone
// holds 3.5 MiB, seven times the images' 512 KiB.
class device_account_player_large_output : public device_account_player {
protected:
    device_account_player_large_output() : device_account_player(1280, 720) {}
};

TEST_F(device_account_player, an_account_past_its_limit_by_a_kept_source_keeps_every_frame_drawn)
{
    ASSERT_EQ(draw_frames(2), 2);
    m_effect->eval_js_sync("MODE = 'keep'");
    EXPECT_EQ(draw_frames(8), 8);
    EXPECT_EQ(m_effect->eval_js_sync("report()"), "frames=8 refusals=0");
    EXPECT_EQ(reported(), std::vector<std::string>{});
}

TEST_F(device_account_player_large_output, an_effect_loads_and_draws_at_an_output_past_the_image_budget)
{
    EXPECT_EQ(draw_frames(2), 2);
    m_effect->eval_js_sync("MODE = 'swap'");
    EXPECT_EQ(draw_frames(4), 4);
    EXPECT_EQ(m_effect->eval_js_sync("report()"), "frames=4 refusals=0");
    EXPECT_EQ(reported(), std::vector<std::string>{});
}

TEST_F(device_account_player, resources_a_script_drops_come_back_without_waiting_for_the_collector)
{
    ASSERT_EQ(draw_frames(1), 1);
    // Within one call the script engine has no reason of its own to
    // collect: forty dropped resources of 64 KiB would hold five times the
    // account until it did.
    EXPECT_EQ(m_effect->eval_js_sync("var t = texture('loop'), refused = 0;"
                                     "for (var i = 0; i < 40; ++i) {"
                                     "  try { show(t, i % 2 ? 'a.png' : 'b.png'); } catch (e) { ++refused; }"
                                     "}"
                                     "for (var i = 0; i < 40; ++i) {"
                                     "  try { am.createResource('a.png'); } catch (e) { ++refused; }"
                                     "}"
                                     "String(refused)"),
              "0");
    // Frame after frame, the same.
    m_effect->eval_js_sync("MODE = 'swap'");
    EXPECT_EQ(draw_frames(20), 20);
    m_effect->eval_js_sync("MODE = 'churn'");
    EXPECT_EQ(draw_frames(20), 20);
    EXPECT_EQ(m_effect->eval_js_sync("report()"), "frames=40 refusals=0");
    // What they held came back: an image at the per-image bound, kept,
    // still fits beside the shown ones.
    EXPECT_EQ(m_effect->eval_js_sync("var thrown = 'none'; try { kept.push(am.createResource('big.png')); }"
                                     " catch (e) { thrown = e.message; } thrown"),
              "none");
    EXPECT_EQ(reported(), std::vector<std::string>{});
}

} // namespace
} // namespace zvl
