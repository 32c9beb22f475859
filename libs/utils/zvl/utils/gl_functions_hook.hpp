#pragma once

namespace zvl {

// The OpenGL entry-point loader lives with the OpenGL back end, above this
// library; it registers itself here so the utility manager's
// load_gl_functions can reach it. The loader returns 0 on failure.
using gl_functions_loader = int (*)();

void set_gl_functions_loader(gl_functions_loader loader);
gl_functions_loader get_gl_functions_loader();

} // namespace zvl
