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
}

const context_info& context_info::instance()
{
    static const context_info info;
    return info;
}

} // namespace zvl::gl
