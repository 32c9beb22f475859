#include "zvl/fxr/gl/context_info.hpp"

#include "zvl/fxr/gl/gl_functions.hpp"

namespace zvl::gl {

namespace {

// A query without a current context leaves the value as it was.
void query(GLenum name, std::int32_t& value)
{
    if (glGetIntegerv == nullptr)
        return;
    GLint answer = value;
    glGetIntegerv(name, &answer);
    value = answer;
}

} // namespace

context_info::context_info() : logged_object("OpenGL")
{
    query(GL_MAX_TEXTURE_SIZE, max_texture_size);
    query(GL_MAJOR_VERSION, major_version);
    query(GL_MINOR_VERSION, minor_version);
    if (glGetStringi == nullptr || glGetIntegerv == nullptr)
        return;
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i)
        if (const auto* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i))))
            extensions.emplace_back(name);
    // From OpenGL 3.3 on the GLSL version has the context's digits.
    const std::int32_t version = major_version * 100 + minor_version * 10;
    const std::string version_line = version >= 330 ? "#version " + std::to_string(version) + "\n" : std::string();
    shader_macros = probe_compiler_macros(version_line, extensions);
}

const context_info& context_info::instance()
{
    static const context_info info;
    return info;
}

} // namespace zvl::gl
