/*
 * Builds the frame_resources of a test scene by hand, with no asset files. The add_ methods of
 * gl_scene append to its vectors and return the position of the new entry, and entries refer to
 * each other by these positions: an attachment holds a texture index, a drawable a vertex source
 * index. What is referred to is therefore added first, as add_target and add_fullscreen_drawable
 * do. No GL call is made here.
 */
#pragma once

// Frame resources for the OpenGL back-end tests: passes, full-screen
// drawables and small shaders written in "410 core".

#include <zvl/fxr/frame_resources.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace zvl::test {

// Positions are taken as clip space coordinates, so no matrix is needed. The input has the same
// name as the attribute set in add_fullscreen_source.
inline const char* k_fullscreen_vertex = R"(#version 410 core
layout(location = 0) in vec2 a_position;
void main() { gl_Position = vec4(a_position, 0.0, 1.0); }
)";

// A fragment shader body after the declarations of fxr_DrawID, the uniform
// block fxr_global (vec4 u_values[4]), the output frag_color and the
// sampler u_image.
inline std::string fragment(const std::string& body)
{
    // GLSL wants the #version line before everything else. The body lands inside main, so it can
    // hold statements but no functions or uniforms of its own.
    return "#version 410 core\n"
           "uniform uint fxr_DrawID;\n"
           "uniform sampler2D u_image;\n"
           "layout(std140) uniform fxr_global { vec4 u_values[4]; };\n"
           "out vec4 frag_color;\n"
           "void main() {\n" +
           body + "\n}\n";
}

// The format is given here because add_texture sets none on the texture itself.
inline ::zvl::fxr::attachment_info
color_attachment(std::uint32_t texture, std::array<float, 4> clear = {0, 0, 0, 0}, std::uint32_t load_op = 1,
                 ::zvl::fxr::attachment_format format = ::zvl::fxr::attachment_format::RGBA8)
{
    ::zvl::fxr::attachment_info attachment;
    attachment.format = static_cast<std::uint32_t>(format);
    attachment.clear_color = clear;
    attachment.load_op = load_op;
    attachment.store_op = 1;
    attachment.texture = texture;
    return attachment;
}

struct gl_scene {
    ::zvl::fxr::frame_resources resources;

    std::uint32_t add_texture(bool mipmaps = false)
    {
        ::zvl::fxr::texture_info texture;
        texture.min_filter = 1;
        texture.mag_filter = 1;
        texture.mipmaps = mipmaps;
        resources.textures.push_back(texture);
        return static_cast<std::uint32_t>(resources.textures.size() - 1);
    }

    // A pass of fixed or derived size with the given colour attachments.
    std::uint32_t add_pass(std::uint32_t width, std::uint32_t height, std::vector<::zvl::fxr::attachment_info> colors,
                           float scale = 1.0f, std::uint32_t samples = 1)
    {
        ::zvl::fxr::pass_info pass;
        pass.width_ = width;
        pass.height_ = height;
        pass.scale_ = scale;
        pass.samples_count_ = samples;
        pass.color_attachments_ = std::move(colors);
        resources.passes.push_back(pass);
        return static_cast<std::uint32_t>(resources.passes.size() - 1);
    }

    // A pass rendering into a new texture, cleared to `clear`.
    std::uint32_t add_target(std::uint32_t width, std::uint32_t height, std::array<float, 4> clear = {0, 0, 0, 0},
                             std::uint32_t samples = 1)
    {
        // The texture comes first because the attachment stores its index. Only the pass index is
        // returned; right after the call the texture is the last entry of resources.textures.
        const std::uint32_t texture = add_texture();
        return add_pass(width, height, {color_attachment(texture, clear)}, 1.0f, samples);
    }

    std::uint32_t add_shader(const std::string& name, const std::string& fragment_body, std::uint32_t blend = 0)
    {
        ::zvl::fxr::shader_info shader;
        shader.name = name;
        shader.vertex_shader = k_fullscreen_vertex;
        // The caller passes statements for main, not a whole shader, since the declarations are
        // put in front here.
        shader.fragment_shader = fragment(fragment_body);
        shader.topology = 3;
        shader.blend_mode = blend;
        shader.color_write = true;
        resources.shaders.push_back(shader);
        return static_cast<std::uint32_t>(resources.shaders.size() - 1);
    }

    // One triangle covering the whole target; returns its vertex source.
    std::uint32_t add_fullscreen_source()
    {
        // Clip space runs from -1 to 1. The long edge from (3, -1) to (-1, 3) passes through (1,
        // 1), so the square is covered by one triangle without a diagonal seam.
        const float corners[] = {-1, -1, 3, -1, -1, 3};
        ::zvl::fxr::vertex_source source;
        source.static_data.resize(sizeof corners);
        // Six floats are 24 bytes, that is three vertices of one float2 each.
        std::memcpy(source.static_data.data(), corners, sizeof corners);
        source.static_attributes = {static_cast<std::uint32_t>(::zvl::fxr::attrib_type::float2)};
        source.attribute_names = {"a_position"};
        resources.vertex_sources.push_back(source);
        return static_cast<std::uint32_t>(resources.vertex_sources.size() - 1);
    }

    std::uint32_t add_drawable(std::uint32_t vertex_source, std::uint32_t count,
                               std::uint32_t index_source = ::zvl::fxr::no_handler, std::uint32_t first = 0)
    {
        // The order is that of the aggregate's fields: the index source stands before the count,
        // unlike in the parameter list.
        resources.drawables.push_back({vertex_source, index_source, count, first});
        return static_cast<std::uint32_t>(resources.drawables.size() - 1);
    }

    // The count of 3 matches the three corners of the source.
    std::uint32_t add_fullscreen_drawable() { return add_drawable(add_fullscreen_source(), 3); }

    std::uint32_t add_uniform(const std::string& name,
                              ::zvl::fxr::parameter_type type = ::zvl::fxr::parameter_type::vec4)
    {
        resources.uniforms.push_back({name, static_cast<std::uint32_t>(type)});
        return static_cast<std::uint32_t>(resources.uniforms.size() - 1);
    }
};

} // namespace zvl::test
