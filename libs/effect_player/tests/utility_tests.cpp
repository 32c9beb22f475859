/*
 * Tests how a utility object sets up and releases the process-wide utility manager, writes
 * diagnostics files, and loads OpenGL functions through a replaceable hook. The diagnostics
 * folder, the metrics flag and the loader hook are global state, so the tests that change them put
 * them back at their end.
 */
#include "fake_effect_context.hpp"

#include <zvl/effect_player/effect_player.hpp>
#include <zvl/interfaces/utility.hpp>
#include <zvl/platform/steady_clock.hpp>
#include <zvl/test_support/temp_folder.hpp>
#include <zvl/utils/gl_functions_hook.hpp>
#include <zvl/utils/metrics.hpp>
#include <zvl/utils/perf_meter.hpp>
#include <zvl/utils/utility_manager.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zvl {
namespace {

TEST(utility, lifetime_brackets_the_utility_manager)
{
    test::temp_folder folder;
    {
        // This object finds no manager and so sets one up and owns it; second only finds it there.
        // Resetting first therefore ends the manager while second is still alive.
        auto first = std::make_unique<utility>(std::vector<std::string>{folder.path().string()}, "");
        EXPECT_TRUE(utility_manager::exists());
        utility second({}, "");
        first.reset();
        EXPECT_FALSE(utility_manager::exists());
    } // the second release does nothing
    EXPECT_FALSE(utility_manager::exists());
}

std::string read_text(const std::filesystem::path& path)
{
    // A file that can't be opened yields an empty string, not an exception, so a missing log shows
    // up as a failed search in the caller.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(utility, a_diagnostics_folder_receives_the_report_the_log_and_the_meter_reports)
{
    test::temp_folder folder;
    {
        utility without({}, "");
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
        EXPECT_EQ(utils::diagnostics_folder(), "");
        EXPECT_FALSE(utils::metrics_enabled);
    }
    {
        // The manual clock makes the measured time exact: one start and stop 5001 ms apart gives
        // the 5001.000000 in the report's file name.
        platform::manual_clock clock;
        utils::perf_meter meter("scene_draw", clock);
        utility with({}, folder.path().string());
        EXPECT_TRUE(std::filesystem::exists(folder.path() / "sdk_info.txt"));
        {
            effect_player_configuration configuration(64, 48);
            configuration.set_audio_enabled(false);
            test::fake_world world;
            effect_player player(configuration, world.factory());
            player.surface_destroyed();
        }
        EXPECT_NE(read_text(folder.path() / "sdk_log.txt").find("[EffectPlayer] construct"), std::string::npos);
        meter.start();
        clock.advance(std::chrono::milliseconds(5001));
        meter.stop();
        EXPECT_TRUE(std::filesystem::exists(folder.path() / "scene_draw5001.000000.txt"));
    }
    // The first block of this test expects both settings off, so a repeated run in the same
    // process depends on this reset.
    utils::set_diagnostics_folder({});
    utils::metrics_enabled = false;
}

TEST(utility, a_failed_report_leaves_no_utility_manager_behind)
{
    test::temp_folder resources;
    test::temp_folder folder;
    std::filesystem::create_directories(resources.path() / "cml/lips.mlmodelc");
    // The temporary stream closes at the end of this statement, so the list is on disk before the
    // constructor runs.
    std::ofstream(resources.path() / "resources-versions.txt") << "1.0.3 cml/lips.mlmodelc\n";
    // A constructor that throws gets no destructor call, so the manager has to be released while
    // the exception unwinds.
    EXPECT_THROW(utility({resources.path().string()}, folder.path().string()), std::runtime_error);
    EXPECT_FALSE(utility_manager::exists());

    // A manager set up by an earlier holder is not this construction's to release.
    utility first({}, "");
    EXPECT_THROW(utility({resources.path().string()}, folder.path().string()), std::runtime_error);
    EXPECT_TRUE(utility_manager::exists());
    utils::set_diagnostics_folder({});
    utils::metrics_enabled = false;
}

TEST(utility, failed_gl_loading_is_reported)
{
    utility u({}, "");
    gl_functions_loader previous = get_gl_functions_loader();
    struct case_t {
        gl_functions_loader loader;
        int result;
    };
    // A null loader and one returning 0 must both throw; a nonzero result such as 3 is passed
    // through unchanged.
    for (auto c : {case_t{nullptr, 0}, case_t{[] { return 0; }, 0}, case_t{[] { return 3; }, 3}}) {
        set_gl_functions_loader(c.loader);
        if (c.result == 0) {
            try {
                u.load_gl_functions();
                ADD_FAILURE() << "no error raised";
            } catch (const std::runtime_error& e) {
                // The whole text is compared, location prefix included, so a change to that prefix
                // fails the test too.
                EXPECT_STREQ(e.what(),
                             "At libs/effect_player/zvl/effect_player/utility:29. Failed to initialize OpenGL");
            }
        } else {
            EXPECT_EQ(u.load_gl_functions(), c.result);
        }
    }
    // The checks above are non-fatal, so a failed one still reaches this restore.
    set_gl_functions_loader(previous);
}

} // namespace
} // namespace zvl
