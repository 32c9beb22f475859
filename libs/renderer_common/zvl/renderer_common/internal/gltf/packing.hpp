#pragma once

#include "zvl/renderer_common/gltf_records.hpp"
#include "zvl/renderer_common/internal/gltf/joints.hpp"
#include "zvl/renderer_common/internal/gltf/mesh_data.hpp"
#include "zvl/renderer_common/internal/gltf/skins.hpp"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <vector>

namespace zvl::gltf {

// Every primitive of every mesh in one packed mesh: vertices and indices
// grouped by material, then mesh and primitive order; one sub-geometry per
// material, blended ("alpha") and transmissive materials moved last; the
// morph targets as a KTX 1 RGBA16F array texture. Reads its inputs only.
// Throws std::out_of_range for vertex lists shorter than the positions and
// for a mesh whose skin is not in the list.
packed_mesh pack_mesh(const std::vector<mesh_data>& meshes, const std::vector<joint>& joints,
                      const std::vector<skin>& skins, const std::vector<material_record>& materials);

// Components as signed 10-bit fields (c * 511 rounded away from zero,
// wrapping, not clamped); bits 30-31 zero.
std::uint32_t pack_normal(const glm::vec3& n);
// As pack_normal, with the handedness in bits 30-31: 01 for w > 0, else 11.
std::uint32_t pack_tangent(const glm::vec4& t);
// The fractional part as unsigned normalised 16 bits; exactly 1 stays 65535.
std::uint16_t pack_tex_coord(float c);
// Weights 1 to 3 clamped and rounded to bytes; weight 0 takes the rest of
// 255 (modulo 256), so the bytes always add up to 255.
std::array<std::uint8_t, 4> pack_weights(const glm::vec4& w);
// IEEE 754 binary16, round to nearest even; overflow gives infinity, NaN the
// quiet NaN with the input's sign.
std::uint16_t float_to_half(float value);

} // namespace zvl::gltf
