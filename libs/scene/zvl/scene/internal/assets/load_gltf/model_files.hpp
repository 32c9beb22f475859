#pragma once

#include <zvl/renderer_common/gltf_import.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace zvl {

class resource_context;

namespace gltf_files {

// The effect-relative path of a file a model in `model_folder` names by a
// relative URI: "." and ".." segments resolved. Nothing for absolute paths,
// URIs with a scheme and paths that climb above the effect folder.
std::optional<std::string> resolve_model_uri(std::string_view model_folder, std::string_view uri);

// Reads the files a model names, only through the effect's confined lookup;
// a name that is refused or missing reads as nothing (missing to the
// parser). The context must outlive the reader.
gltf::uri_reader model_uri_reader(const resource_context& context, std::string model_folder);

} // namespace gltf_files
} // namespace zvl
