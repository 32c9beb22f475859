// Every shader file among the built-in resources must build on both back
// ends: as GLSL 4.10 core for OpenGL, and under the Vulkan rules that the
// Metal compiler applies.
#include <zvl/msl_compiler.hpp>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Compiles without the Vulkan client, as an OpenGL driver would see it.
std::string opengl_errors(const std::string& source, EShLanguage stage)
{
    glslang::TShader shader(stage);
    const char* text = source.c_str();
    shader.setStrings(&text, 1);
    shader.setEnvInput(glslang::EShSourceGlsl, stage, glslang::EShClientNone, 0);
    if (!shader.parse(GetDefaultResources(), 410, ECoreProfile, true, false, EShMsgDefault))
        return shader.getInfoLog();
    return {};
}

TEST(builtin_shaders, compile_for_opengl_and_metal)
{
    fs::path root = fs::path(ZVL_RESOURCES_DIR) / "zvl_shaders";
    std::vector<fs::path> files;
    if (fs::exists(root))
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.path().extension() == ".vert" || entry.path().extension() == ".frag")
                files.push_back(entry.path());

    // The camera pass is also built for each plane layout.
    const std::string camera_layouts[] = {"", "#define ZVL_CAMERA_PLANES 1\n", "#define ZVL_CAMERA_PLANES 2\n",
                                          "#define ZVL_CAMERA_PLANES 3\n"};
    zvl::msl_compiler::prepare_compiler();
    for (const auto& file : files) {
        EShLanguage stage = file.extension() == ".vert" ? EShLangVertex : EShLangFragment;
        std::string body = read_file(file);
        const bool camera = file.filename() == "camera.frag" || file.filename() == "camera_bgmask.frag";
        for (const std::string& defines : camera_layouts) {
            if (!defines.empty() && !camera)
                continue;
            EXPECT_EQ(opengl_errors("#version 410 core\n" + defines + body, stage), "") << file << " " << defines;
            EXPECT_NO_THROW(zvl::msl_compiler::compile_shader(
                file.string(), "#version 450\n" + defines + body, stage == EShLangVertex ? 0 : 1))
                << file << " " << defines;
        }
    }
    zvl::msl_compiler::free_compiler();
}

} // namespace
