/*
 * Turns GLSL vertex and fragment shader text into Metal Shading Language, going through SPIR-V.
 * Glslang preprocesses, parses and links the source and emits SPIR-V; SPIRV-Cross then rewrites
 * the texture and sampler bindings and prints the Metal text under a small comment header.
 * Compilation takes no lock itself: prepare_compiler takes the process-wide mutex and
 * free_compiler releases it, so compile_shader belongs between the two. Failures leave as
 * std::runtime_error starting with the shader's name, with the mutex still held.
 */
#include <zvl/msl_compiler.hpp>

#include "zvl/utils/errors.hpp"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_msl.hpp>

#include <cstdint>
#include <mutex>
#include <stdexcept>

namespace zvl::msl_compiler {
namespace {

std::mutex& compiler_mutex()
{
    static std::mutex m;
    return m;
}

// Sources reach the compiler with their includes already expanded by the
// shader preprocessor, so the compiler itself opens no file: every include
// it is asked for is refused.
class refusing_includer : public glslang::TShader::Includer {
public:
    IncludeResult* includeSystem(const char*, const char*, size_t) override { return nullptr; }
    IncludeResult* includeLocal(const char*, const char*, size_t) override { return nullptr; }
    void releaseInclude(IncludeResult*) override {}
};

constexpr EShMessages compile_messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules);

[[noreturn]] void fail(const std::string& name, const char* log)
{
    throw std::runtime_error(name + ": " + (log ? log : ""));
}

} // namespace

void prepare_compiler()
{
    // The lock outlives this call, so the same thread must call free_compiler, and a second
    // prepare_compiler before that must not come from this thread: std::mutex is not recursive.
    compiler_mutex().lock();
    glslang::InitializeProcess();
}

void free_compiler()
{
    // Finalizes before unlocking, so the next holder cannot initialize glslang while it is being
    // torn down.
    glslang::FinalizeProcess();
    compiler_mutex().unlock();
}

std::string compile_shader(const std::string& name, const std::string& source, int stage)
{
    // Any stage value other than vertex compiles as a fragment shader.
    const EShLanguage language = stage == vertex ? EShLangVertex : EShLangFragment;
    const TBuiltInResource* resources = GetDefaultResources();
    refusing_includer includer;

    glslang::TShader shader(language);
    const char* text = source.c_str();
    shader.setStrings(&text, 1);
    shader.setEnvInput(glslang::EShSourceGlsl, language, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);

    std::string preprocessed;
    // The 100 is a default version: with the force flag false, a #version line in the source wins.
    if (!shader.preprocess(resources, 100, ENoProfile, false, false, compile_messages, &preprocessed, includer))
        fail(name, shader.getInfoLog());

    // The shader keeps the pointer, not a copy, so preprocessed must stay alive and unchanged
    // until parse returns.
    const char* preprocessed_text = preprocessed.c_str();
    shader.setStrings(&preprocessed_text, 1);
    if (!shader.parse(resources, 100, ENoProfile, false, false, compile_messages, includer))
        fail(name, shader.getInfoLog());

    // Declared after shader so that it is destroyed first, as glslang requires.
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(compile_messages))
        fail(name, program.getInfoLog());

    std::vector<uint32_t> spirv;
    spv::SpvBuildLogger logger;
    glslang::SpvOptions spv_options;
    glslang::GlslangToSpv(*program.getIntermediate(language), spirv, &logger, &spv_options);

    spirv_cross::CompilerMSL msl(std::move(spirv));
    auto options = msl.get_msl_options();
    options.platform = spirv_cross::CompilerMSL::Options::macOS;
    options.msl_version = spirv_cross::CompilerMSL::Options::make_msl_version(2, 1);
    // Makes the binding decorations the Metal resource indices, which is what lets the renumbering
    // below take effect.
    options.enable_decoration_binding = true;
    msl.set_msl_options(options);

    // A texture at binding 2n and its sampler at 2n + 1 share Metal index n;
    // the mask tells the Metal back end which texture units the shader reads.
    uint64_t texture_mask = 0;
    const auto resources_used = msl.get_shader_resources();
    for (const auto& image : resources_used.separate_images) {
        uint32_t index = msl.get_decoration(image.id, spv::DecorationBinding) / 2;
        // Shifting a 64-bit one by 64 or more would be undefined, so the check comes before the
        // mask is built.
        if (index >= 64)
            throw std::runtime_error(name + ": texture binding " + std::to_string(index * 2) +
                                     " is beyond the 64 texture units");
        msl.set_decoration(image.id, spv::DecorationBinding, index);
        texture_mask |= uint64_t{1} << index;
    }
    for (const auto& sampler : resources_used.separate_samplers) {
        uint32_t index = msl.get_decoration(sampler.id, spv::DecorationBinding) / 2;
        msl.set_decoration(sampler.id, spv::DecorationBinding, index);
    }

    // The mask is written in decimal on the second line: textures at bindings 0 and 6 get indices
    // 0 and 3, so the mask is 1 + 8 and the line reads "//9".
    std::string result = "//ZVLMetal Zuvelo SDK generated shader, don't edit!\n//";
    result += std::to_string(texture_mask);
    result += "\n//\n";
    result += msl.compile();
    return result;
}

} // namespace zvl::msl_compiler
