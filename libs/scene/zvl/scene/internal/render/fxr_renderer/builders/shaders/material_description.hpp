#pragma once

#include <zvl/fxr/shader_text.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace zvl {

// A material's shader as the shader builder takes it: GLSL texts that the
// material creator read, where they came from, defines, samplers and the
// render state.
struct material_description {
    struct sampler {
        std::string name;
        std::uint32_t texture = 0xFFFFFFFFu; // texture handler
    };

    std::string name;
    std::uint32_t blend = 0; // blending mode, 0 OFF to 8 MAX
    bool zwrite = false;
    bool ztest = false;
    bool colorwrite = true;
    bool backfaces = false;
    bool coverage = false;
    std::vector<sampler> samplers;
    std::vector<std::string> defines; // a macro name, optionally a space and its value
    int topology = 0;                 // 0 triangles, 1 triangle strip, 2 lines, 3 points
    // Shared with the other materials that name the same files.
    ::zvl::fxr::shader_text vertex_source;
    ::zvl::fxr::shader_text fragment_source;
    std::string vertex_path;   // with ".vert" appended; empty when there is none
    std::string fragment_path; // with ".frag" appended
};

} // namespace zvl
