/*
 * Turns a shader record into OpenGL draw state and puts that state into the context before a draw.
 * Constructing a gl_pipeline checks the record, takes its program from the shared cache or builds
 * one, and translates the record's indices through the tables below into a gl_pipeline_state.
 * apply() then compares that state with the caller's record of the context, sends the differences
 * and overwrites the record. The comparison holds only while the record matches the context, so
 * other code that changes a tracked setting must update the record too.
 */
#include "zvl/fxr/fxr_gl/gl_pipeline.hpp"

#include <stdexcept>

namespace zvl::fxr {

namespace {

// The table rows fill these members by position, so their order matters. One equation serves
// colour and alpha alike; with GL_MIN and GL_MAX, OpenGL ignores the factors.
struct blend_factors {
    GLenum source_color, destination_color, source_alpha, destination_alpha, equation;
};

// Indexed by ::zvl::fxr::blend_mode.
constexpr blend_factors k_blend_modes[] = {
    {GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, GL_FUNC_ADD},                                           // OFF
    {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE, GL_FUNC_ADD},                       // ALPHA
    {GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE, GL_FUNC_ADD},                             // PREMUL_ALPHA
    {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD}, // ALPHA_RGBA
    {GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_FUNC_ADD},             // SCREEN
    {GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_ADD},                                             // ADD
    {GL_ZERO, GL_SRC_COLOR, GL_ZERO, GL_SRC_COLOR, GL_FUNC_ADD},                               // MULTIPLY
    {GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_MIN},                                                  // MIN
    {GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_MAX},                                                  // MAX
};

// Indexed by the shader record's depth_test; 0 is "off".
constexpr GLenum k_depth_functions[] = {GL_LESS, GL_LESS, GL_LEQUAL, GL_GREATER, GL_GEQUAL, GL_EQUAL};

// Indexed by the shader record's topology, so 3 gives GL_TRIANGLES.
constexpr GLenum k_topologies[] = {GL_POINTS,    GL_LINES,          GL_LINE_STRIP,
                                   GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN};

// Taking the two functions as parameters lets shaders and programs share this code. An object
// without a log gives an empty string.
template <class Query, class Log>
std::string info_log(GLuint object, Query query, Log log)
{
    GLint length = 0;
    query(object, GL_INFO_LOG_LENGTH, &length);
    std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
    GLsizei written = 0;
    if (length > 0)
        log(object, length, &written, text.data());
    // The queried length counts the terminating null and the written length does not, so this
    // trims the terminator: a length of 6 leaves 5 characters.
    text.resize(static_cast<std::size_t>(written));
    return text;
}

void set_capability(GLenum capability, bool enabled)
{
    if (enabled)
        gl::glEnable(capability);
    else
        gl::glDisable(capability);
}

} // namespace

void compile_gl_shader(GLuint program, GLenum stage, const std::string& text, const std::string& shader_name)
{
    const GLuint shader = gl::glCreateShader(stage);
    const GLchar* source = text.data();
    const auto length = static_cast<GLint>(text.size());
    // The explicit length means OpenGL does not look for a terminating null.
    gl::glShaderSource(shader, 1, &source, &length);
    gl::glCompileShader(shader);
    GLint status = GL_FALSE;
    gl::glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        // The log has to be read before the shader object is deleted.
        const std::string log = info_log(shader, gl::glGetShaderiv, gl::glGetShaderInfoLog);
        gl::glDeleteShader(shader);
        throw std::runtime_error(shader_name + ": " + log);
    }
    gl::glAttachShader(program, shader);
    // An attached shader is only marked for deletion here; OpenGL frees it once the program that
    // holds it is deleted.
    gl::glDeleteShader(shader);
}

GLuint create_gl_program(const std::string& vertex_text, const std::string& fragment_text,
                         const std::string& shader_name)
{
    const GLuint program = gl::glCreateProgram();
    try {
        compile_gl_shader(program, GL_VERTEX_SHADER, vertex_text, shader_name);
        compile_gl_shader(program, GL_FRAGMENT_SHADER, fragment_text, shader_name);
        gl::glLinkProgram(program);
        GLint status = GL_FALSE;
        gl::glGetProgramiv(program, GL_LINK_STATUS, &status);
        if (status != GL_TRUE)
            throw std::runtime_error(shader_name + ": " +
                                     info_log(program, gl::glGetProgramiv, gl::glGetProgramInfoLog));
    } catch (...) {
        // Reached by compile and link failures alike. Deleting the program also releases a stage
        // already attached, such as the vertex shader when the fragment shader fails.
        gl::glDeleteProgram(program);
        throw;
    }
    return program;
}

gl_pipeline::gl_pipeline(const ::zvl::fxr::shader_info& shader, std::vector<gl_program_entry>& program_cache)
{
    // All range checks come before the first OpenGL call, so a rejected record creates no program
    // and leaves the cache untouched. They also keep the later table lookups and writes to
    // `textures` in bounds.
    if (shader.samplers.size() > max_samplers)
        throw std::runtime_error("Too many samplers in shader named '" + shader.name + "'");
    if (shader.depth_test >= std::size(k_depth_functions))
        throw std::runtime_error("unknown ztest");
    if (shader.blend_mode >= std::size(k_blend_modes))
        throw std::runtime_error("unknown blend");
    if (shader.topology >= std::size(k_topologies))
        throw std::runtime_error("unknown topology");

    GLuint program = 0;
    // Both texts must match for a program to be reused; the same vertex text with another fragment
    // text builds a new one.
    for (const gl_program_entry& entry : program_cache) {
        if (entry.vertex_source == shader.vertex_shader && entry.fragment_source == shader.fragment_shader) {
            program = entry.program;
            break;
        }
    }
    if (program == 0) {
        program = create_gl_program(shader.vertex_shader.str(), shader.fragment_shader.str(), shader.name);
        // Reached only after a successful link, so a failed program never enters the cache.
        program_cache.push_back({shader.vertex_shader, shader.fragment_shader, program});
    }
    state.program = program;
    state.draw_id_location = gl::glGetUniformLocation(program, "fxr_DrawID");

    // glUniform1i writes to the program in use, so it must be bound while sampler i is pointed at
    // texture unit i. A location of -1 means the linked program has no such active uniform.
    gl::glUseProgram(program);
    textures.fill(::zvl::fxr::no_handler);
    sampler_count = shader.samplers.size();
    for (std::size_t i = 0; i < shader.samplers.size(); ++i) {
        textures[i] = shader.samplers[i].texture;
        const GLint location = gl::glGetUniformLocation(program, shader.samplers[i].name.c_str());
        if (location != -1)
            gl::glUniform1i(location, static_cast<GLint>(i));
    }
    // Leaves no program bound, which agrees with the program 0 of a default gl_pipeline_state.
    gl::glUseProgram(0);

    state.depth_function = k_depth_functions[shader.depth_test];
    const blend_factors& blend = k_blend_modes[shader.blend_mode];
    state.blend_source_color = blend.source_color;
    state.blend_destination_color = blend.destination_color;
    state.blend_source_alpha = blend.source_alpha;
    state.blend_destination_alpha = blend.destination_alpha;
    state.blend_equation = blend.equation;
    // Index 0 of blend_mode and depth_test leaves the capability off, while the table entry is
    // still stored as a valid value.
    state.flags = (shader.cull_back_faces ? std::uint32_t{gl_pipeline_state::cull_back_faces} : 0u) |
                  (shader.blend_mode != 0 ? std::uint32_t{gl_pipeline_state::blending} : 0u) |
                  (shader.depth_write ? std::uint32_t{gl_pipeline_state::depth_writes} : 0u) |
                  (shader.color_write ? std::uint32_t{gl_pipeline_state::color_writes} : 0u) |
                  (shader.depth_test != 0 ? std::uint32_t{gl_pipeline_state::depth_test} : 0u) |
                  (shader.coverage ? std::uint32_t{gl_pipeline_state::alpha_to_coverage} : 0u);
    state.topology = k_topologies[shader.topology];
}

void gl_pipeline::apply(gl_pipeline_state& current, const std::vector<gl_texture>& texture_records,
                        gl_nearest_samplers& samplers, std::uint32_t draw_id) const
{
    // XOR keeps the bits that differ: going from depth and colour writes (12) to those plus
    // blending (14) gives 2, so only GL_BLEND is switched.
    const std::uint32_t changed = state.flags ^ current.flags;
    if (changed & gl_pipeline_state::cull_back_faces)
        set_capability(GL_CULL_FACE, state.flags & gl_pipeline_state::cull_back_faces);
    if (changed & gl_pipeline_state::blending)
        set_capability(GL_BLEND, state.flags & gl_pipeline_state::blending);
    // Equation and factors are sent even when blending is off, so that `current` stays true for
    // the next draw.
    if (state.blend_equation != current.blend_equation)
        gl::glBlendEquation(state.blend_equation);
    if (state.blend_source_color != current.blend_source_color ||
        state.blend_destination_color != current.blend_destination_color ||
        state.blend_source_alpha != current.blend_source_alpha ||
        state.blend_destination_alpha != current.blend_destination_alpha)
        gl::glBlendFuncSeparate(state.blend_source_color, state.blend_destination_color, state.blend_source_alpha,
                                state.blend_destination_alpha);
    if (changed & gl_pipeline_state::alpha_to_coverage)
        set_capability(GL_SAMPLE_ALPHA_TO_COVERAGE, state.flags & gl_pipeline_state::alpha_to_coverage);
    // The masks are set on every draw: pass clears change them.
    gl::glDepthMask((state.flags & gl_pipeline_state::depth_writes) ? GL_TRUE : GL_FALSE);
    const GLboolean color = (state.flags & gl_pipeline_state::color_writes) ? GL_TRUE : GL_FALSE;
    gl::glColorMask(color, color, color, color);
    if (changed & gl_pipeline_state::depth_test)
        set_capability(GL_DEPTH_TEST, state.flags & gl_pipeline_state::depth_test);
    if (state.depth_function != current.depth_function)
        gl::glDepthFunc(state.depth_function);
    if (state.program != current.program)
        gl::glUseProgram(state.program);
    // Everything compared above now matches the context, so the whole state can be copied at once.
    current = state;

    for (std::size_t i = 0; i < sampler_count; ++i) {
        gl::glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        // A handle outside the records gives null: nothing is bound and the unit keeps its earlier
        // texture, but the sampler call still runs for that unit.
        const gl_texture* texture = textures[i] < texture_records.size() ? &texture_records[textures[i]] : nullptr;
        if (texture != nullptr)
            gl::glBindTexture(texture->target, texture->bound_name);
        samplers.bind(i, texture, ((nearest_samplers >> i) & 1u) != 0);
    }
    // Must follow glUseProgram, since the value goes to the bound program. It is sent on every
    // call because the id is not part of the tracked state.
    if (state.draw_id_location != -1)
        gl::glUniform1ui(state.draw_id_location, draw_id);
}

} // namespace zvl::fxr
