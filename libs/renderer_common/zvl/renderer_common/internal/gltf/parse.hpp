#pragma once

#include "zvl/renderer_common/gltf_import.hpp"
#include "zvl/renderer_common/internal/gltf/tally.hpp"

#include <tiny_gltf.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zvl::gltf {

// A reader for a model that is effect content: a URI names a file beside the
// model (`model_name` is the model's name inside the effect folder) and is
// resolved only through the resource manager's confined lookup (the effect
// folder, then the resource folders). Names that leave those folders, and
// files that are missing, read as nothing.
uri_reader effect_uri_reader(std::string effect_folder, std::string model_name);

// Parses glTF JSON text or GLB bytes (as `kind` says, or told apart by the
// "glTF" magic) into a
// model: images decoded to four 8- or 16-bit channels, Draco-compressed
// primitives decoded into ordinary accessors. External buffers and images
// are read only through read_uri; without it any external URI fails the
// parse. Input that would make the reader read outside its data, recurse
// deeply or allocate without bound is refused. Throws parse_error with the
// reader's message on failure. Images whose sources hold the same bytes are
// decoded once: the first holds the pixels, and textures naming the others
// name it instead. `tally` counts the images decoded and their pixels.
tinygltf::Model parse_model(std::span<const std::uint8_t> bytes, const uri_reader& read_uri = {},
                            container kind = container::detect);
tinygltf::Model parse_model(std::span<const std::uint8_t> bytes, const uri_reader& read_uri, container kind,
                            import_tally& tally);

} // namespace zvl::gltf
