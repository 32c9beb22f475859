#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zvl::gl {

// The names a GLSL compiler of the current context defines as macros, of
// the names a caller asks about, in vertex and in fragment shaders. The
// list of a context's extensions names more than its compiler defines (the
// texture formats and entry points have no macro), so each name is asked
// of the compiler itself: a text that tests it with #ifndef compiles or
// stops at an #error.
struct compiler_macros {
    std::vector<std::string> vertex;
    std::vector<std::string> fragment;
};

// Compiles the probes after the version line (empty for none), and keeps
// the order of the names; a name that is no identifier is never defined.
// Needs the entry points loaded and a context current; without them both
// lists are empty. A compiler that reports every #error of a text tells
// the names in three compilations (the guess its log gives and two that
// confirm it), and the vertex stage in two more when it agrees; otherwise
// each name is asked on its own, one compilation each.
compiler_macros probe_compiler_macros(std::string_view version_line, std::span<const std::string> names);

} // namespace zvl::gl
