/*
 * Runs the shader compiler on three inputs: text it has already generated, a valid vertex shader
 * and a source that does not compile.
 */
#include "zvl/scene/internal/render/fxr_renderer/builders/shaders/glslang_shader_compiler.hpp"

#include <gtest/gtest.h>

namespace {

TEST(glslang_shader_compiler, compiles_glsl_and_passes_generated_text_through)
{
    zvl::glslang_shader_compiler compiler;
    compiler.prepare();
    // The body is not GLSL, so getting it back unchanged means it was never parsed.
    std::string generated = "//ZVLMetal Zuvelo SDK generated shader, don't edit!\n//0\n//\nnot glsl at all";
    EXPECT_EQ(compiler.compile("pre", generated, 1), generated);

    std::string msl = compiler.compile("v", "#version 450\nvoid main() { gl_Position = vec4(0.0); }\n", 0);
    EXPECT_EQ(msl.rfind("//ZVLMetal", 0), 0u);
    EXPECT_NE(msl.find("vertex main0_out main0("), std::string::npos) << msl;
    EXPECT_THROW(compiler.compile("bad", "#version 450\nvoid main() { x }\n", 1), std::runtime_error);
    compiler.release();
}

} // namespace
