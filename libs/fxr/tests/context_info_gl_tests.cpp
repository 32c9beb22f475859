#include "fxr_gl_test.hpp"

#include <zvl/fxr/gl/compiler_macros.hpp>
#include <zvl/fxr/gl/context_info.hpp>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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

// Of the names the context lists, those its GLSL compiler defines, in each
// stage: each name is checked here by a shader of its own that tests it.
// The list names more than the compiler defines (texture formats and entry
// points have no macro), and the compiler defines some.
TEST_F(context_info_gl, knows_which_extension_names_the_compiler_defines_in_each_stage)
{
    const gl::context_info& info = gl::context_info::instance();
    ASSERT_FALSE(info.extensions.empty());
    const std::pair<gl_context::shader_stage, const std::vector<std::string>*> stages[] = {
        {gl_context::shader_stage::vertex, &info.shader_macros.vertex},
        {gl_context::shader_stage::fragment, &info.shader_macros.fragment}};
    for (const auto& [stage, defined] : stages) {
        EXPECT_FALSE(defined->empty());
        EXPECT_LT(defined->size(), info.extensions.size());
        for (const std::string& name : info.extensions) {
            const bool compiles = context()
                                      .shader_compile_errors(stage, "#version 410 core\n#ifndef " + name +
                                                                        "\n#error\n#endif\nvoid main() {}\n")
                                      .empty();
            EXPECT_EQ(std::find(defined->begin(), defined->end(), name) != defined->end(), compiles) << name;
        }
    }
}

// A name is asked of the compiler as it is: the version line decides the
// profile's names, what is no name is never defined, and a name the
// compiler refuses to test ("defined") is asked alone and not defined.
TEST_F(context_info_gl, the_probe_keeps_the_names_the_compiler_defines_in_their_order)
{
    const std::vector<std::string> names = {
        "GL_core_profile", "GL_ES", "defined(GL_ES) || 1", "ZVL_NOT_DEFINED", "GL_FRAGMENT_PRECISION_HIGH", "",
        "defined"};
    const gl::compiler_macros core = gl::probe_compiler_macros("#version 410 core\n", names);
    const std::vector<std::string> expected = {"GL_core_profile", "GL_FRAGMENT_PRECISION_HIGH"};
    EXPECT_EQ(core.fragment, expected);
    EXPECT_EQ(core.vertex, expected);
    // GLSL 1.30 has no profiles.
    const gl::compiler_macros old = gl::probe_compiler_macros("#version 130\n", names);
    EXPECT_EQ(old.fragment, std::vector<std::string>{"GL_FRAGMENT_PRECISION_HIGH"});
    EXPECT_EQ(old.vertex, std::vector<std::string>{"GL_FRAGMENT_PRECISION_HIGH"});
}

} // namespace
} // namespace zvl::test
