#pragma once

#include <string>
#include <string_view>

namespace zvl {

class resource_context;

// Where a material's shader base path points: "$resources$" keeps the text
// after its first occurrence (without one leading "/") and is read from the
// resource folders only; an empty path stands for the material name.
struct shader_base {
    std::string path;
    bool resources_only = false;
};

shader_base resolve_shader_base(std::string_view material_name, std::string_view path);

// Reads a shader file named by effect content through the confined lookup:
// under the effect folders of the context first, then the resource
// folders. Absolute paths, URLs and a ".." that leaves its folder throw
// std::invalid_argument; a missing file throws the resource manager's
// not-found error.
std::string read_shader_file(const resource_context& context, const shader_base& base, std::string_view extension);

} // namespace zvl
