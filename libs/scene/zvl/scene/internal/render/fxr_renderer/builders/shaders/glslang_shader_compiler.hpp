#pragma once

#include "zvl/scene/internal/render/fxr_renderer/builders/shaders/shader_compiler.hpp"
#include "zvl/utils/log.hpp"

#include <string_view>

namespace zvl {

// The Metal back end's compiler: GLSL to Metal shading language.
class glslang_shader_compiler : public shader_compiler, logged_object {
public:
    // The first characters of a text that is generated Metal source already.
    static constexpr std::string_view generated_marker = "//ZVLMetal";

    glslang_shader_compiler() : logged_object("glslang_shader_compiler") {}

    std::string compile(const std::string& name, const std::string& glsl, int stage) override;
    void prepare() override;
    void release() override;
};

} // namespace zvl
