#pragma once

#include "zvl/renderer_common/internal/gltf/textures.hpp"

#include <tiny_gltf.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zvl::gltf {

// Hands out names unique among those it has given: a taken name gets the
// first free suffix 1, 2, ... ("Body", "Body1", "Body2").
class unique_names {
public:
    std::string claim(const std::string& name);

private:
    std::unordered_set<std::string> taken_;
    // Next suffix worth trying per base name; names are never released, so
    // suffixes below it stay taken.
    std::unordered_map<std::string, std::uint64_t> next_suffix_;
};

// A material name safe in file names: every byte of ! : ? , . ; - = + ( ) [ ]
// { } | / @ # $ % ^ & * ` ~ ' " \ and every whole numero sign (U+2116)
// becomes "_". Other multi-byte characters are kept intact.
std::string file_safe_name(const std::string& name);

// One record per material of the model, in model order, its slot textures
// made by one slot_textures (shared by the slots that show the same image
// the same way, and charged to `tally`). Throws std::out_of_range for
// texture or image indices past their lists, the pixel-format failure of
// convert_texture and the refusal of textures past the model's pixel limit.
std::vector<material_record> convert_materials(const tinygltf::Model& model);
std::vector<material_record> convert_materials(const tinygltf::Model& model, import_tally& tally);

} // namespace zvl::gltf
