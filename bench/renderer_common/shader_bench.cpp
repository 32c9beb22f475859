// Cost of each shader stage of a GPU build: preprocessing, the whole GLSL to
// Metal compile, and glslang's parse alone for comparison.
#include "zvl/renderer_common/shader_preprocessor.hpp"
#include "zvl/utils/resource_manager.hpp"

#include <zvl/msl_compiler.hpp>

#include <benchmark/benchmark.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include <filesystem>
#include <fstream>

namespace {

// The three benchmarks share one shader_folder, which holds the temporary include file, the
// resource manager and the preprocessor options. The first times the expansion of
// material_fragment itself; glsl_to_msl and glslang_parse_only run that step once before their
// loops and time only what follows. Both therefore start from the same expanded text.
const char* material_fragment = R"(
layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec3 v_normal;
layout(location = 2) in vec3 v_view;
layout(location = 0) out vec4 o_color;
layout(std140, binding = 0) uniform u_global_data { vec4 base_color; vec4 light_dir; vec4 params; };
layout(binding = 2) uniform texture2D albedo;
layout(binding = 3) uniform sampler albedo_smp;
layout(binding = 4) uniform texture2D normal_map;
layout(binding = 5) uniform sampler normal_smp;
#include "lighting.glsl"
void main()
{
    vec4 albedo_color = texture(sampler2D(albedo, albedo_smp), v_uv) * base_color;
    vec3 n = normalize(v_normal + texture(sampler2D(normal_map, normal_smp), v_uv).xyz * 2.0 - 1.0);
    o_color = vec4(shade(albedo_color.rgb, n, normalize(v_view), light_dir.xyz, params.x), albedo_color.a);
}
)";

// Written to disk as lighting.glsl, the name material_fragment includes. The specular exponent
// falls from 128 at roughness 0 to 8 at roughness 1.
const char* lighting = R"(
vec3 shade(vec3 albedo, vec3 n, vec3 v, vec3 l, float roughness)
{
    vec3 h = normalize(l + v);
    float diffuse = max(dot(n, l), 0.0);
    float specular = pow(max(dot(n, h), 0.0), mix(8.0, 128.0, 1.0 - roughness));
    return albedo * diffuse + vec3(specular);
}
)";

struct shader_folder {
    shader_folder()
    {
        path = std::filesystem::temp_directory_path() / "zvl_shader_bench";
        std::filesystem::create_directories(path);
        // The temporary stream closes at the end of this statement, so the include is complete on
        // disk before the material is preprocessed.
        std::ofstream(path / "lighting.glsl") << lighting;
        resources.add_url_scheme_handler("file");
        resources.add_resource_path("file:///");
        context.prefixes.insert("file://" + path.string());
        // The version line comes from the generated header, as in a GPU build.
        options.version = 3;
        // No material.frag is written: the source is passed from memory, and this path only places
        // it beside lighting.glsl.
        options.file_path = (path / "material.frag").string();
    }
    ~shader_folder() { std::filesystem::remove_all(path); }

    std::string preprocess()
    {
        std::string out = "#version 450\n";
        zvl::preprocess_shader(out, material_fragment, std::strlen(material_fragment), options, &context);
        return out;
    }

    std::filesystem::path path;
    zvl::resource_manager resources;
    zvl::resource_context context;
    zvl::preprocessor_options options;
};

shader_folder& folder()
{
    // Built on the first call and destroyed at normal program exit, which removes the folder.
    static shader_folder f;
    return f;
}

void preprocess(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(folder().preprocess());
}
BENCHMARK(preprocess)->Unit(benchmark::kMillisecond);

void glsl_to_msl(benchmark::State& state)
{
    std::string source = folder().preprocess();
    zvl::msl_compiler::prepare_compiler();
    // The first compile of a session builds glslang's symbol tables.
    zvl::msl_compiler::compile_shader("material", source, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(zvl::msl_compiler::compile_shader("material", source, 1));
    zvl::msl_compiler::free_compiler();
}
BENCHMARK(glsl_to_msl)->Unit(benchmark::kMillisecond);

void glslang_parse_only(benchmark::State& state)
{
    std::string source = folder().preprocess();
    glslang::InitializeProcess();
    for (auto _ : state) {
        glslang::TShader shader(EShLangFragment);
        const char* text = source.c_str();
        // glslang keeps this pointer instead of copying the text, so source and text must both
        // outlive the parse.
        shader.setStrings(&text, 1);
        // The material declares texture2D and sampler uniforms separately and joins them in the
        // call, which GLSL accepts only under Vulkan rules.
        shader.setEnvInput(glslang::EShSourceGlsl, EShLangFragment, glslang::EShClientVulkan, 100);
        shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
        shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
        // The 100 here is a default for sources without a version line; this one starts with
        // #version 450, which takes precedence.
        benchmark::DoNotOptimize(shader.parse(GetDefaultResources(), 100, false, EShMsgDefault));
    }
    glslang::FinalizeProcess();
}
BENCHMARK(glslang_parse_only)->Unit(benchmark::kMillisecond);

} // namespace
