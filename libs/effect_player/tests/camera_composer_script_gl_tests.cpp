// A format-1 effect on Mesa whose script drives its camera composer at
// activation: the picture the player gives back shows what the script asked
// for.
#include "composer_effect.hpp"
#include "player_gl_test.hpp"

#include <zvl/interfaces/effect_manager.hpp>
#include <zvl/interfaces/effect_manager_listeners.hpp>
#include <zvl/interfaces/effect_player.hpp>
#include <zvl/test_support/eventually.hpp>
#include <zvl/test_support/temp_folder.hpp>
#include <zvl/utils/utility_manager.hpp>

#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace zvl {
namespace {

using bytes = std::vector<std::uint8_t>;
using pf = interfaces::pixel_format;
namespace fs = std::filesystem;

constexpr int k_width = 32;
constexpr int k_height = 24;
constexpr std::array<std::uint8_t, 4> k_camera = {200, 100, 50, 255};
constexpr std::array<std::uint8_t, 4> k_background = {30, 60, 220, 255};

// Creates the missing parent folders first, so a path such as shaders/bg.vert can be written into
// an effect folder that does not exist yet. Binary mode keeps line endings as given.
void write_text(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Gives tightly packed four-channel rows: 32 by 24 makes 3072 bytes, with no padding between rows.
bytes solid(int width, int height, std::array<std::uint8_t, 4> colour)
{
    bytes out;
    for (int i = 0; i < width * height; ++i)
        out.insert(out.end(), colour.begin(), colour.end());
    return out;
}

// Does not create folders, so a write_text call into the same folder has to come first. The stride
// is width * 4 because solid() leaves no row padding. A failed assertion returns from this helper
// only; the calling test carries on.
void write_png(const fs::path& path, int width, int height, std::array<std::uint8_t, 4> colour)
{
    const bytes pixels = solid(width, height, colour);
    ASSERT_NE(stbi_write_png(path.c_str(), width, height, 4, pixels.data(), width * 4), 0);
}

struct composer_case {
    const char* label;
    // A JavaScript expression, not a statement, since the test pastes it into String((...)). A
    // call whose own result is of no interest is followed by a comma and 'done', which becomes the
    // value reported.
    const char* on_activate; // runs with `cc` the composer
    std::function<void(const bytes& pixels)> check;
    const char* result; // what the script's call gave, as text
};

// The activation step reports its call's result as the effect event
// "result".
struct script_results final : interfaces::effect_event_listener {
    void on_effect_event(const std::string& name, const std::unordered_map<std::string, std::string>& params) override
    {
        std::lock_guard lock(mutex);
        if (name == "result")
            values.push_back(params.at("v"));
    }
    // Returns a copy made under the lock, so the caller can poll and compare while further events
    // are being added.
    std::vector<std::string> seen()
    {
        std::lock_guard lock(mutex);
        return values;
    }
    std::mutex mutex;
    std::vector<std::string> values;
};

// The size is checked first because an empty picture would otherwise pass the loop without one
// comparison. Byte i belongs to channel i % 4 of pixel i / 4, and the tolerance applies to each
// channel separately.
void every_pixel_is(const bytes& pixels, std::array<std::uint8_t, 4> colour, int tolerance)
{
    ASSERT_EQ(pixels.size(), std::size_t(k_width * k_height * 4));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        ASSERT_LE(std::abs(int(pixels[i]) - int(colour[i % 4])), tolerance)
            << "pixel " << i / 4 << " channel " << i % 4;
}

// The last two cases expect the camera picture unchanged: one only reads a camera parameter, the
// other names a file that exists but holds plain text.
const composer_case composer_cases[] = {
    {"background_colour", "cc.setBackgroundColor(0, 1, 0, 1), 'done'",
     [](const bytes& p) {
         every_pixel_is(p, {0, 255, 0, 255}, 0);
     },
     "done"},
    {"background_image", "String(cc.setBackgroundImage('bg.PNG'))",
     [](const bytes& p) { every_pixel_is(p, k_background, 0); }, "true"},
    {"transparency_factor", "cc.setTransparencyFactor(0.25), 'done'",
     [](const bytes& p) {
         ASSERT_EQ(p.size(), std::size_t(k_width * k_height * 4));
         // Starts at 3 and steps by 4 to visit alpha only. A factor of 0.25 leaves 0.75 of the
         // opacity: 0.75 * 255 = 191.25, so 190 to 192 pass.
         for (std::size_t i = 3; i < p.size(); i += 4)
             ASSERT_NEAR(int(p[i]), 191, 1) << "pixel " << i / 4;
     },
     "done"},
    {"scene_camera", "typeof zvl.scene.getCamera().getParameters().zFar",
     [](const bytes& p) { every_pixel_is(p, k_camera, 0); }, "number"},
    {"unknown_background", "typeof cc.setBackgroundImage('a.txt')",
     [](const bytes& p) { every_pixel_is(p, k_camera, 0); }, "undefined"},
};

class composer_script_gl : public test::player_gl_test, public ::testing::WithParamInterface<composer_case> {
protected:
    composer_script_gl() : player_gl_test(k_width, k_height) {}

    void SetUp() override
    {
        test::player_gl_test::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it must be tested
        // here before a player is created.
        if (HasFatalFailure())
            return;
        create_player(k_width, k_height, folder.path());
        player->surface_created(k_width, k_height);
    }
};

TEST_P(composer_script_gl, the_script_changes_what_the_composer_shows)
{
    const fs::path effect = folder.path() / "composer_effect";
    write_text(effect / "config.json", test::k_composer_config);
    write_text(effect / "shaders/bg.vert", test::k_composer_vertex);
    write_text(effect / "shaders/bg.frag", test::k_composer_fragment);
    write_text(effect / "a.txt", "not a picture");
    // One flat colour, so stretching 8 by 8 over the 32 by 24 output cannot alter the expected
    // pixels.
    write_png(effect / "bg.PNG", 8, 8, k_background);
    // The doubled parentheses around on_activate keep a comma expression as one argument to
    // String; with a single pair, String would take just the first part.
    write_text(effect / "main.js", std::string("zvl.eventListener.on('onActivate', function () {"
                                               " var cc = zvl.scene.getAssetManager().findImage('camera')"
                                               ".asProceduralTexture().asCameraComposer();"
                                               " zvl.scene.addEffectEvent('result', {v: String((") +
                                       GetParam().on_activate + "))}); });");

    auto results = std::make_shared<script_results>();
    // Registered before load, so a result sent during activation cannot be missed.
    player->effect_manager()->add_effect_event_listener(results);
    player->effect_manager()->load(effect.string());
    const bytes camera = solid(k_width, k_height, k_camera);
    const bytes got =
        player->process_image(camera, k_width, k_height, camera_orientation::deg_0, false, pf::rgba, pf::rgba);
    // A fatal assertion inside the check leaves only the check, so the script result and GL errors
    // are still examined.
    GetParam().check(got);
    // The event may arrive after process_image has returned, hence the polling.
    EXPECT_TRUE(test::eventually([&] { return !results->seen().empty(); }));
    // Comparing the whole list also fails if the handler has reported twice by now.
    EXPECT_EQ(results->seen(), std::vector<std::string>{GetParam().result});
    expect_no_gl_errors();
}

// The label becomes part of the test name, so each must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(cases, composer_script_gl, ::testing::ValuesIn(composer_cases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace zvl
