#include <zvl/interfaces/utility.hpp>
#include <zvl/test_support/temp_folder.hpp>
#include <zvl/utils/gl_functions_hook.hpp>
#include <zvl/utils/utility_manager.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

namespace zvl {
namespace {

TEST(utility, lifetime_brackets_the_utility_manager)
{
    test::temp_folder folder;
    {
        auto first = std::make_unique<utility>(std::vector<std::string>{folder.path().string()}, "");
        EXPECT_TRUE(utility_manager::exists());
        utility second({}, "");
        first.reset();
        EXPECT_FALSE(utility_manager::exists());
    } // the second release does nothing
    EXPECT_FALSE(utility_manager::exists());
}

TEST(utility, a_diagnostics_folder_is_refused_before_anything_is_set_up)
{
    try {
        utility u({}, "/tmp/diagnostics");
        FAIL() << "no error raised";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "diagnostics are not available in this build");
    }
    EXPECT_FALSE(utility_manager::exists());
}

TEST(utility, failed_gl_loading_is_reported)
{
    utility u({}, "");
    gl_functions_loader previous = get_gl_functions_loader();
    struct case_t {
        gl_functions_loader loader;
        int result;
    };
    for (auto c : {case_t{nullptr, 0}, case_t{[] { return 0; }, 0}, case_t{[] { return 3; }, 3}}) {
        set_gl_functions_loader(c.loader);
        if (c.result == 0) {
            try {
                u.load_gl_functions();
                ADD_FAILURE() << "no error raised";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(),
                             "At libs/effect_player/zvl/effect_player/utility:29. Failed to initialize OpenGL");
            }
        } else {
            EXPECT_EQ(u.load_gl_functions(), c.result);
        }
    }
    set_gl_functions_loader(previous);
}

} // namespace
} // namespace zvl
