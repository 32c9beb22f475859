#pragma once

#include "zvl/fxr/frame_resources.hpp"
#include "zvl/fxr/fxr_gl/gl_nearest_samplers.hpp"
#include "zvl/fxr/fxr_gl/texture.hpp"
#include "zvl/fxr/gl/gl_functions.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zvl::fxr {

// The fixed state of one draw; draws compare against the previous draw's
// state to skip unchanged calls.
struct gl_pipeline_state {
    enum flag : std::uint32_t {
        cull_back_faces = 1u << 0,
        blending = 1u << 1,
        depth_writes = 1u << 2,
        color_writes = 1u << 3,
        depth_test = 1u << 4,
        alpha_to_coverage = 1u << 5,
    };

    GLenum topology = GL_TRIANGLES;
    GLuint program = 0;
    GLint draw_id_location = -1;
    GLenum depth_function = GL_LESS;
    GLenum blend_source_color = GL_ONE;
    GLenum blend_destination_color = GL_ZERO;
    GLenum blend_source_alpha = GL_ONE;
    GLenum blend_destination_alpha = GL_ZERO;
    GLenum blend_equation = GL_FUNC_ADD;
    std::uint32_t flags = depth_writes | color_writes;
};

// A linked program and the texts it was made from; pipelines with the same
// texts share it.
struct gl_program_entry {
    shader_text vertex_source;
    shader_text fragment_source;
    GLuint program = 0;
};

// Compiles and attaches one stage; throws "<name>: <compiler log>".
void compile_gl_shader(GLuint program, GLenum stage, const std::string& text, const std::string& shader_name);

// A linked program; throws "<name>: <log>" and deletes what it made.
GLuint create_gl_program(const std::string& vertex_text, const std::string& fragment_text,
                         const std::string& shader_name);

class gl_pipeline {
public:
    static constexpr std::size_t max_samplers = 16;

    gl_pipeline() = default;
    // Throws "Too many samplers in shader named '<name>'", "unknown ztest",
    // "unknown blend", "unknown topology" and compile or link failures.
    gl_pipeline(const ::zvl::fxr::shader_info& shader, std::vector<gl_program_entry>& program_cache);

    // Sets the state that differs from `current` (the masks always), binds
    // the textures of every sampler (with the nearest sampler object where
    // the pipeline asks for it) and sets fxr_DrawID; `current` becomes this
    // pipeline's state.
    void apply(gl_pipeline_state& current, const std::vector<gl_texture>& textures, gl_nearest_samplers& samplers,
               std::uint32_t draw_id) const;

    gl_pipeline_state state;
    // Position = sampler index = texture unit.
    std::array<std::uint32_t, max_samplers> textures{};
    std::uint64_t sampler_count = 0;
    // Bit i: sampler i reads the nearest texel instead of filtering as its
    // texture does.
    std::uint32_t nearest_samplers = 0;
    static_assert(max_samplers <= gl_nearest_samplers::max_units && max_samplers <= 32);
};

} // namespace zvl::fxr
