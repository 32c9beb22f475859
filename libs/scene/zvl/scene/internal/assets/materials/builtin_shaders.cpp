/*
 * Loads the shader texts of built-in materials from the library folder, with read_builtin_program
 * fetching a vertex and a fragment text through read_builtin_shader.
 */
#include "zvl/scene/internal/assets/materials/builtin_shaders.hpp"

#include <zvl/utils/resource_manager.hpp>

namespace zvl::assets {

namespace {

constexpr const char* k_library = "zvl_shaders/zvl/lib/";

} // namespace

std::string read_builtin_shader(const std::string& file_name)
{
    // Built-in programs are the library's own: no effect folder is searched.
    const resource_context library_only;
    return resource_manager::instance().read_resource_text(k_library + file_name, library_only);
}

// The bases come without extension and may differ: "camera" for both gives camera.vert and
// camera.frag.
builtin_program read_builtin_program(const std::string& vertex_base, const std::string& fragment_base)
{
    builtin_program program;
    program.vertex = read_builtin_shader(vertex_base + ".vert");
    program.fragment = read_builtin_shader(fragment_base + ".frag");
    return program;
}

} // namespace zvl::assets
