/*
 * Overrides a texture unit's filtering with nearest-texel sampler objects, made on first need and
 * deleted with the cache. bind gets an object from object_for and records its name per unit, and
 * unbind_all walks that record to reset the units still holding one.
 */
#include "zvl/fxr/fxr_gl/gl_nearest_samplers.hpp"

namespace zvl::fxr {

gl_nearest_samplers::~gl_nearest_samplers()
{
    for (const entry& e : m_objects)
        gl::glDeleteSamplers(1, &e.name);
}

GLuint gl_nearest_samplers::object_for(const gl_texture& texture)
{
    for (const entry& e : m_objects)
        if (e.wrap_s == texture.wrap_s && e.wrap_t == texture.wrap_t && e.wrap_r == texture.wrap_r)
            return e.name;
    GLuint name = 0;
    gl::glGenSamplers(1, &name);
    gl::glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl::glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl::glSamplerParameteri(name, GL_TEXTURE_WRAP_S, static_cast<GLint>(texture.wrap_s));
    gl::glSamplerParameteri(name, GL_TEXTURE_WRAP_T, static_cast<GLint>(texture.wrap_t));
    gl::glSamplerParameteri(name, GL_TEXTURE_WRAP_R, static_cast<GLint>(texture.wrap_r));
    m_objects.push_back({texture.wrap_s, texture.wrap_t, texture.wrap_r, name});
    return name;
}

void gl_nearest_samplers::bind(std::size_t unit, const gl_texture* texture, bool nearest)
{
    // m_bound has max_units entries, so a higher unit is ignored instead of indexing past it.
    if (unit >= max_units)
        return;
    const GLuint wanted = nearest && texture != nullptr ? object_for(*texture) : 0;
    // The record matches OpenGL's state only while nothing else binds samplers on these units;
    // otherwise a needed call would be skipped here.
    if (wanted == m_bound[unit])
        return;
    gl::glBindSampler(static_cast<GLuint>(unit), wanted);
    m_bound[unit] = wanted;
}

void gl_nearest_samplers::unbind_all()
{
    for (std::size_t unit = 0; unit < max_units; ++unit) {
        if (m_bound[unit] != 0) {
            gl::glBindSampler(static_cast<GLuint>(unit), 0);
            m_bound[unit] = 0;
        }
    }
}

} // namespace zvl::fxr
