#pragma once

// The OpenGL entry points the system calls, one process-wide pointer per
// core-profile function of OpenGL 1.0 to 4.5, named like the function:
// zvl::gl::glDrawArrays and so on. They are null until
// zvl::gl::load_functions (fxr/gl/gl_loader.hpp) has resolved them with a
// context current. The system does not link against an OpenGL library and
// calls OpenGL only through these pointers.

#include <GL/glcorearb.h>

namespace zvl::gl {

#define ZVL_GL_VERSION(major, minor, count)
#define ZVL_GL_ENTRY(name, type) extern type name;
#include <zvl/fxr/gl/gl_entry_points.inc>
#undef ZVL_GL_ENTRY
#undef ZVL_GL_VERSION

} // namespace zvl::gl
