// The OpenGL entry points and the context holder as a host reaches them
// through the shared library.
#include <zvl/interfaces/egl_context.hpp>
#include <zvl/interfaces/utility_manager.hpp>

#include <zvl/test_support/gl_context.hpp>

#include <gtest/gtest.h>

namespace {

using facade = zvl::interfaces::utility_manager;

TEST(sdk_library, a_context_holder_holds_no_context)
{
    auto holder = zvl::interfaces::egl_context::create(0, -1);
    ASSERT_TRUE(holder);
    EXPECT_FALSE(holder->has_context());
    holder->activate();
    holder->deactivate();
}

class sdk_gl_test : public zvl::test::gl_test {};

TEST_F(sdk_gl_test, load_gl_functions_resolves_every_entry_point_with_a_context_current)
{
    EXPECT_EQ(facade::load_gl_functions(), 1);
}

} // namespace
