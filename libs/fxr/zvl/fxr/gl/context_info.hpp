#pragma once

#include <zvl/fxr/gl/compiler_macros.hpp>
#include <zvl/utils/log.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace zvl::gl {

// What the OpenGL context current when the first OpenGL render engine of
// the process is made reports about itself. The record shows in the log,
// as "construct" under the tag "OpenGL", which context the process draws
// with; the scene expands shader macros as its GLSL compiler does.
class context_info : public logged_object {
public:
    // Made on the first call (thread-safe) and kept until the process
    // exits. Without loaded entry points or a current context the values
    // keep their defaults.
    static const context_info& instance();

    std::int32_t max_texture_size = 1024;
    std::int32_t major_version = 0;
    std::int32_t minor_version = 0;
    // The names the context lists as its extensions, and those of them its
    // GLSL compiler defines as macros, for each stage (probed once, in the
    // newest GLSL version of the context: the compiler defines them
    // whatever version a text names).
    std::vector<std::string> extensions;
    compiler_macros shader_macros;

private:
    context_info();
};

} // namespace zvl::gl
