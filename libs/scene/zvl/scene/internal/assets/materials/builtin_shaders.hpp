#pragma once

#include <zvl/interfaces/material.hpp>

#include <string>

namespace zvl::assets {

// The two texts of a built-in program, read from the library's resource
// folders ("zvl_shaders/zvl/lib/<base>.vert" and ".frag"); a missing file
// throws the resource manager's error.
struct builtin_program {
    std::string vertex;
    std::string fragment;
};
builtin_program read_builtin_program(const std::string& vertex_base, const std::string& fragment_base);
inline builtin_program read_builtin_program(const std::string& base) { return read_builtin_program(base, base); }

// One built-in shader text by file name under the library folder.
std::string read_builtin_shader(const std::string& file_name);

// Full-screen passes over a picture: no blending, no depth, colour
// written, both faces drawn.
inline constexpr interfaces::state k_fullscreen_pass_state{
    interfaces::blending_mode::off, false, false, true, true, false};

} // namespace zvl::assets
