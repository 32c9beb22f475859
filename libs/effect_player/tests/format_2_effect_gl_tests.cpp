// A format-2 effect in a player on Mesa: its prefab script receives its
// settings at activation, and a configuration update that changes only
// plain settings reaches the running script without a reload.

#include "camera_frames.hpp"
#include "player_gl_test.hpp"

#include <zvl/interfaces/effect_manager.hpp>
#include <zvl/interfaces/effect_manager_listeners.hpp>
#include <zvl/interfaces/effect_player.hpp>
#include <zvl/interfaces/reload_result.hpp>
#include <zvl/test_support/temp_folder.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/utils/utility_manager.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <chrono>
#include <mutex>
#include <thread>

namespace zvl {
namespace {

using test::camera_frames;
using ::testing::ElementsAre;

constexpr std::uint32_t k_width = 32;
constexpr std::uint32_t k_height = 24;

struct effect_events final : interfaces::effect_event_listener {
    void on_effect_event(const std::string& name, const std::unordered_map<std::string, std::string>& params) override
    {
        // The player's own events (feature updates) are not the effect's.
        if (name != "settings" && name != "entry")
            return;
        std::lock_guard lock(mutex);
        auto value = params.find("value");
        seen.push_back(name + "=" + (value == params.end() ? std::string("?") : value->second));
    }
    std::vector<std::string> all()
    {
        std::lock_guard lock(mutex);
        return seen;
    }
    std::mutex mutex;
    std::vector<std::string> seen;
};

std::string settings_config(const std::string& settings)
{
    return R"({"version": "2.0", "scene": "v2", "face_beauty": )" + settings + "}";
}

class format_2_effect_gl : public test::player_gl_test {
protected:
    format_2_effect_gl() : player_gl_test(k_width, k_height) {}

    void SetUp() override
    {
        test::player_gl_test::SetUp();
        if (HasFatalFailure())
            return;
        // The prefab lives in a resource folder, the entry script in the effect.
        write("library/zvl_prefabs/face_beauty/config.json",
              R"({"apply_order": 1, "script": "zvl_prefabs/face_beauty/index.js"})");
        write("library/zvl_prefabs/face_beauty/index.js",
              "exports.FaceBeauty = function () {};\n"
              "exports.FaceBeauty.prototype.setPrefabSettings = function (s) {\n"
              "    zvl.scene.addEffectEvent('settings', {value: String(s.smooth)});\n"
              "};\n");
        write("fx/config.json", settings_config(R"({"smooth": 0.5})"));
        write("fx/config.js", "zvl.scene.addEffectEvent('entry', {value: 'ran'});\n");

        create_player(k_width, k_height, folder.path() / "library");
        player->surface_created(k_width, k_height);
        player->effect_manager()->add_effect_event_listener(events);
    }

    void write(const std::string& name, const std::string& text)
    {
        const auto path = folder.path() / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // Pushes frames until one is drawn: the recognizer hands frames on
    // asynchronously.
    void draw_a_frame()
    {
        const std::vector<std::uint8_t> rgba(k_width * k_height * 4, 128);
        for (int i = 0; i < 500; ++i) {
            player->push_frame(camera_frames::bpc8(k_width, k_height, pixel_buffer_format::bpc8_rgba, rgba));
            if (player->draw() >= 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "no frame was drawn";
    }

    std::shared_ptr<effect_events> events = std::make_shared<effect_events>();
};

TEST_F(format_2_effect_gl, settings_updates_reach_the_running_prefab_without_a_reload)
{
    auto manager = player->effect_manager();
    auto loaded = manager->load((folder.path() / "fx").string());
    ASSERT_EQ(loaded->state(), 2);
    // The prologue, then the entry script, in one evaluation at activation.
    EXPECT_THAT(events->all(), ElementsAre("settings=0.5", "entry=ran"));

    auto in_place = manager->reload_config(settings_config(R"({"smooth": 0.8})"));
    ASSERT_NE(in_place, nullptr);
    EXPECT_TRUE(in_place->applied_in_place());
    EXPECT_EQ(in_place->get_effect()->url(), loaded->url());
    EXPECT_EQ(in_place->get_effect()->state(), 2);
    EXPECT_EQ(events->all().size(), 2u);
    draw_a_frame();
    EXPECT_THAT(events->all(), ElementsAre("settings=0.5", "entry=ran", "settings=0.8"));
    EXPECT_EQ(manager->current()->url(), loaded->url());

    // A parameter change loads the effect anew.
    auto reloaded = manager->reload_config(settings_config(R"({"smooth": 0.8, "@size": 2})"));
    ASSERT_NE(reloaded, nullptr);
    EXPECT_FALSE(reloaded->applied_in_place());
    EXPECT_EQ(reloaded->get_effect()->url(), loaded->url());
    // The new effect activates at a draw once its background load is done,
    // and its own prologue hands the settings over again.
    for (int i = 0; i < 500 && events->all().size() < 5; ++i) {
        draw_a_frame();
    }
    EXPECT_THAT(events->all(), ElementsAre("settings=0.5", "entry=ran", "settings=0.8", "settings=0.8", "entry=ran"));
    EXPECT_EQ(reloaded->get_effect()->state(), 2);
    expect_no_gl_errors();
}

} // namespace
} // namespace zvl
