/*
 * Checks that an EGL context holder, made with a width and a height, reports no context for either
 * 0 x -1 or 1280 x 720, and what its activate and deactivate calls log.
 */
#include <zvl/interfaces/egl_context.hpp>
#include <zvl/test_support/log_recorder.hpp>

#include <gtest/gtest.h>

namespace {

using namespace zvl;

TEST(egl_context, holds_no_context_and_logs_each_use)
{
    for (auto [width, height] : {std::pair{0, -1}, std::pair{1280, 720}}) {
        auto holder = interfaces::egl_context::create(width, height);
        ASSERT_TRUE(holder);
        EXPECT_FALSE(holder->has_context());

        {
            // The two calls together leave one error record and one debug record, both with the
            // same text.
            test::log_recorder recorder(severity_level::debug);
            holder->activate();
            holder->deactivate();
            EXPECT_EQ(recorder.count(severity_level::error, "egl_context", "EGL context does not exist"), 1u);
            EXPECT_EQ(recorder.count(severity_level::debug, "egl_context", "EGL context does not exist"), 1u);
        }
        // At the default minimum level only the ERROR record passes.
        test::log_recorder recorder(severity_level::info);
        holder->activate();
        holder->deactivate();
        EXPECT_EQ(recorder.with_tag("egl_context").size(), 1u);
    }
}

} // namespace
