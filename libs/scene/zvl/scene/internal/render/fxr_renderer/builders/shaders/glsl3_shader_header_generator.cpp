#include "zvl/scene/internal/render/fxr_renderer/builders/shaders/glsl3_shader_header_generator.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include <zvl/utils/errors.hpp>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string_view>

namespace zvl {

namespace {

namespace errors = scene_errors::glsl3_shader_header;

// The preprocessor's numbering of version lines.
constexpr int k_version_410_core = 1;
constexpr int k_version_450 = 2;

// The header is regenerated for each stage of each shader; its result is
// reserved once at this size.
constexpr std::size_t k_header_reserve = 32783;

const char* const k_defines[] = {
    "zvl_ANIM zvl_ANIM_[fxr_DrawID]",
    "zvl_ANIMKEY float(zvl_ANIM.x)",
    "zvl_MV zvl_MV_[fxr_DrawID]",
    "zvl_MVP (zvl_PTR * zvl_PROJ * zvl_MV)",
    "FXR",
    "ZVL_OS_LINUX",
};

constexpr std::string_view k_precision = "#ifdef GL_ES\n"
                                         "    precision highp float;\n"
                                         "    precision mediump int;\n"
                                         "    precision mediump sampler2D;\n"
                                         "    precision mediump samplerCube;\n"
                                         "    precision mediump sampler2DArray;\n"
                                         "    precision mediump sampler3D;\n"
                                         "#endif\n";

constexpr std::string_view k_metal_draw_id = "layout( set = 0, binding = 1 ) uniform u_draw_id\n"
                                             "{\n"
                                             "\tuint fxr_DrawID;\n"
                                             "};\n";
constexpr std::string_view k_metal_block = "layout( set = 0, binding = 0 ) uniform u_global_data\n";
constexpr std::string_view k_gl_draw_id = "uniform uint fxr_DrawID;\n";
constexpr std::string_view k_gl_block = "layout(std140) uniform fxr_global\n";

const char* type_name(std::uint32_t type)
{
    constexpr const char* k_names[] = {"vec4", "mat2x4", "mat3x4"};
    return type < std::size(k_names) ? k_names[type] : "mat4";
}

} // namespace

glsl3_shader_header_generator::glsl3_shader_header_generator(const ::zvl::fxr::frame_resources& frame_resources,
                                                             const fxr_resources_manager& resources_manager,
                                                             resource_context* context, int backend_type)
    : m_frame_resources(frame_resources), m_resources_manager(resources_manager), m_resource_context(context),
      m_backend_type(backend_type)
{}

preprocessor_options glsl3_shader_header_generator::make_preprocessor_options()
{
    preprocessor_options options;
    if (m_backend_type == 0)
        options.version = k_version_410_core;
    else if (m_backend_type == 1)
        options.version = k_version_450;
    else
        raise<std::runtime_error>(errors::k_source, errors::k_invalid_backend_line, errors::k_invalid_backend);
    options.resolve_includes = true;
    options.defines.assign(std::begin(k_defines), std::end(k_defines));
    return options;
}

std::string glsl3_shader_header_generator::header_text() const
{
    std::string members;
    std::set<std::string> written; // ordered bytewise for the markers
    for (const params_list_view& list : m_resources_manager.params_lists) {
        if (list.is_array) {
            if (!list.entries.empty())
                members.append(type_name(list.array_type))
                    .append(" ")
                    .append(list.name)
                    .append(" [")
                    .append(std::to_string(list.entries.size()))
                    .append("];\n");
            continue;
        }
        for (const params_entry& entry : list.entries) {
            const ::zvl::fxr::uniform_info& uniform = m_frame_resources.uniforms.at(entry.uniform);
            if (!written.insert(uniform.name).second)
                continue;
            members.append(type_name(uniform.type)).append(" ").append(uniform.name).append(";\n");
        }
    }

    std::string text(k_precision);
    text.append(m_backend_type == 1 ? k_metal_draw_id : k_gl_draw_id);
    // An empty block is a syntax error for every GLSL compiler: a scene
    // without parameters declares none.
    if (!members.empty()) {
        text.append(m_backend_type == 1 ? k_metal_block : k_gl_block);
        text.append("{\n").append(members).append("};\n");
    }
    for (const std::string& name : written)
        text.append("#define ZVL_HAS_PARAM_").append(name).append("\n");
    return text;
}

std::string glsl3_shader_header_generator::generate(const std::string&, const std::string&, int, resource_context*,
                                                    const preprocessor_options& shader_options)
{
    preprocessor_options options = make_preprocessor_options();
    // Each shader's header is part of the text its load keeps.
    options.includes = shader_options.includes;
    return preprocess(header_text(), options, m_resource_context);
}

std::string glsl3_shader_header_generator::preprocess(const std::string& text, const preprocessor_options& options,
                                                      resource_context* context)
{
    std::string out;
    out.reserve(k_header_reserve);
    preprocess_shader(out, text.data(), text.size(), options, context);
    return out;
}

} // namespace zvl
