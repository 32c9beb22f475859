#pragma once

#include <zvl/fxr/shader_text.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zvl {

class resource_context;

// Where a material's shader base path points: "$resources$" keeps the text
// after its first occurrence (without one leading "/") and is read from the
// resource folders only; an empty path stands for the material name.
struct shader_base {
    std::string path;
    bool resources_only = false;
};

// The effect folders of a search context in a fixed order; the unnamed
// prefix stands for no folder.
std::vector<std::string> effect_folders(const resource_context& context);

shader_base resolve_shader_base(std::string_view material_name, std::string_view path);

// Shader texts by resolved location; an entry expires when nothing holds
// its text any more.
using shader_text_cache = std::unordered_map<std::string, std::weak_ptr<const std::string>>;

// Reads a shader file named by effect content through the confined lookup:
// under the effect folders of the context first, then the resource
// folders. Absolute paths, URLs and a ".." that leaves its folder throw
// std::invalid_argument; a missing file throws the resource manager's
// not-found error. A file whose text is still held, by whatever name it was
// reached, is not read again: the materials naming it share that text.
::zvl::fxr::shader_text read_shader_file(shader_text_cache& texts, const resource_context& context,
                                         const shader_base& base, std::string_view extension);

} // namespace zvl
