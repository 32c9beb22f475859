#pragma once

#include "zvl/scene/internal/render/fxr_renderer/builders/shaders/shader_compiler.hpp"
#include "zvl/utils/log.hpp"

namespace zvl {

// The Metal back end's compiler: GLSL to Metal shading language.
class glslang_shader_compiler : public shader_compiler, logged_object {
public:
    glslang_shader_compiler() : logged_object("glslang_shader_compiler") {}

    std::string compile(const std::string& name, const std::string& glsl, int stage) override;
    void prepare() override;
    void release() override;
};

} // namespace zvl
