#include "fxr_gl_test.hpp"

#include <zvl/fxr/gl/context_info.hpp>

namespace zvl::test {
namespace {

using context_info_gl = fxr_gl_test;

// Queried from the context current at the first use and kept: the test's
// context is a core profile of at least 3.3, whose texture limit is at
// least 1024.
TEST_F(context_info_gl, holds_the_current_context_limits_and_version)
{
    const gl::context_info& info = gl::context_info::instance();
    EXPECT_EQ(info.tag().name(), std::string("OpenGL"));
    EXPECT_GE(info.max_texture_size, 1024);
    EXPECT_GE(info.major_version * 10 + info.minor_version, 33);
    EXPECT_EQ(&gl::context_info::instance(), &info);
}

} // namespace
} // namespace zvl::test
