#pragma once

// The records a glTF model import hands to the scene: material slots,
// the packed skinned mesh, baked joint animations and physics bones. Plain
// values owned by the one load that makes them.

#include <glm/mat4x4.hpp>

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zvl::gltf {

// An 8-bit image in memory: `components` bytes per pixel, rows in the source
// image's order, packed without gaps.
struct texture_record {
    std::vector<std::uint8_t> pixels;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t components = 0;
};

enum class material_type : std::int32_t { metallic_roughness = 0, spec_gloss = 1, transmissive = 2 };

// One glTF material with a baked texture per slot: "normal", "emissive" and
// "base_color", "metallic_roughness" (plus "transmissive") or "diffuse",
// "spec_gloss" by type. Slots that show one image the same way, in any
// material of the model, share one texture (never null).
struct material_record {
    std::string name;
    std::unordered_map<std::string, std::shared_ptr<const texture_record>> textures;
    std::string alpha_mode = "off"; // "off", "mask" or "alpha"
    material_type type = material_type::metallic_roughness;
    bool double_sided = false;
};

// The RGBA pixel a slot shows when the model gives it no texture.
std::array<std::uint8_t, 4> default_slot_pixel(std::string_view slot_key);

// A one-pixel RGBA texture of the slot's default pixel.
texture_record default_slot(std::string_view slot_key);

// 32 bytes as the skinned vertex layout reads them: position, normal and
// tangent as 10:10:10:2 words (tangent handedness in the top two bits),
// unsigned normalised 16-bit texture coordinates, four joint numbers and
// four unsigned normalised joint weights.
struct packed_vertex {
    float position[3];
    std::uint32_t normal;
    std::uint32_t tangent;
    std::uint16_t uv[2];
    std::uint8_t joints[4];
    std::uint8_t weights[4];
};
static_assert(sizeof(packed_vertex) == 32);

struct sub_geometry_range {
    std::uint32_t first = 0;    // first index in the index list
    std::uint32_t count = 0;    // number of indices
    std::uint32_t material = 0; // position in the model's material list
};

// Every primitive of a model in one vertex and index list, one index range
// per material (blended and transmissive materials last).
struct packed_mesh {
    std::vector<packed_vertex> vertices;
    std::vector<std::uint16_t> indices16; // at most 65,536 vertices
    std::vector<std::uint32_t> indices32; // more than 65,536 vertices
    std::vector<sub_geometry_range> sub_geometries;
    std::uint32_t joint_count = 0;
    std::vector<std::string> sub_geometry_names; // parallel to sub_geometries
    // A KTX 1 array texture of RGBA16F: per morph target (layer) a position
    // and a normal offset per vertex. Empty without morph targets.
    std::vector<std::uint8_t> morph_texture;
    std::uint32_t morph_rows = 0;
    std::uint32_t morph_target_count = 0;
};

// Rows 0 to 2 of a column-major 4x4 matrix, row by row.
using joint_matrix = std::array<float, 12>;

struct baked_animation {
    std::string name;
    std::uint64_t duration = 0;       // ns: frame_count * 1e9 / 30
    std::uint64_t frame_duration = 0; // ns
    // frame_count * joints matrices: every joint of frame 0, then frame 1...
    std::vector<joint_matrix> joint_matrices;
    std::uint32_t frame_count = 0;
};

// Per joint, in joint-list order; empty unless the model asks for physics.
struct physics_bones {
    std::vector<std::uint8_t> parents; // a root joint names itself
    std::vector<glm::mat4> matrices;   // inverse-bind matrices
    std::vector<std::string> names;
};

} // namespace zvl::gltf
