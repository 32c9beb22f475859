#include "zvl/scene/internal/render/fxr_renderer/builders/shaders/glslang_shader_compiler.hpp"

#include <zvl/msl_compiler.hpp>

namespace zvl {

std::string glslang_shader_compiler::compile(const std::string& name, const std::string& glsl, int stage)
{
    // Effects may ship shaders that were compiled already; those carry the
    // generated header and go to the back end as they are.
    if (glsl.starts_with(generated_marker))
        return glsl;
    return msl_compiler::compile_shader(name, glsl, stage == 0 ? msl_compiler::vertex : msl_compiler::fragment);
}

void glslang_shader_compiler::prepare() { msl_compiler::prepare_compiler(); }

void glslang_shader_compiler::release() { msl_compiler::free_compiler(); }

} // namespace zvl
