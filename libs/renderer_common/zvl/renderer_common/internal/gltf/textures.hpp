#pragma once

#include "zvl/renderer_common/gltf_records.hpp"

#include <glm/vec4.hpp>
#include <tiny_gltf.h>

#include <cstdint>
#include <vector>

namespace zvl::gltf {

// The texture's image at 8 bits per channel with `factor` baked in (in
// linear light for the first three channels when srgb is set), or a
// one-pixel image of the factor when there is no texture (index -1), the
// texture has no image or its image holds no decoded pixels. force_red_max
// sets the first channel to 255 afterwards. Throws std::out_of_range for a
// texture or image index past its list and std::runtime_error ("Unsupported
// GLTF texture image pixel type") for pixels other than 8, 16 or 32-bit
// unsigned integers.
texture_record convert_texture(const tinygltf::Model& model, std::int32_t texture_index, const glm::vec4& factor,
                               bool force_red_max, bool srgb);

} // namespace zvl::gltf
