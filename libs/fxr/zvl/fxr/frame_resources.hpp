#pragma once

// The plain records from which a GPU back end builds its objects. A
// value-initialised record is all zeros with empty vectors. Every
// later reference to a GPU object is a handler: the position of its record
// in its list. The lists only grow, so a handler stays valid for the life of
// the scene.

#include "zvl/fxr/shader_text.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zvl::fxr {

// "None" where a record refers to an optional object.
inline constexpr std::uint32_t no_handler = 0xFFFFFFFFu;

// Formats of attachments and of raw texture uploads. 7 is not a format.
enum class attachment_format : std::uint32_t {
    R8 = 0,
    RG8 = 1,
    RGB8 = 2,
    RGBA8 = 3,
    BGRA8 = 4,
    R16F = 5,
    RG16F = 6,
    RGBA16F = 8,
    RGB10A2 = 9,
    DEPTH16 = 10,
    DEPTH24 = 11,
    DEPTH32F = 12,
};

// Uniform value types; a value takes 16 x (type + 1) bytes.
enum class parameter_type : std::uint32_t { vec4 = 0, mat2x4 = 1, mat3x4 = 2, mat4 = 3 };

// Vertex attribute formats: components and component kind (the byte sizes
// are those of attrib_type_size).
enum class attrib_type : std::uint32_t {
    float1 = 0,
    float2 = 1,
    float3 = 2,
    float4 = 3,
    uint1 = 4,
    uint2 = 5,
    uint3 = 6,
    uint4 = 7,
    ushort2_norm = 8,
    ushort4_norm = 9,
    ubyte4 = 10,
    ubyte4_norm = 11,
    uint_2_10_10_10 = 12,
    uint_2_10_10_10_norm = 13,
    int_2_10_10_10 = 14,
    int_2_10_10_10_norm = 15,
};

// Bytes one attribute of the type takes in an interleaved vertex; 0 for
// values outside the enumeration.
constexpr std::uint32_t attrib_type_size(std::uint32_t type)
{
    constexpr std::uint32_t sizes[] = {4, 8, 12, 16, 4, 8, 12, 16, 4, 8, 4, 4, 4, 4, 4, 4};
    return type < std::size(sizes) ? sizes[type] : 0;
}

// Blend modes; the script enum BlendingMode uses the same numbers.
enum class blend_mode : std::uint32_t {
    OFF = 0,
    ALPHA = 1,
    PREMUL_ALPHA = 2,
    ALPHA_RGBA = 3,
    SCREEN = 4,
    ADD = 5,
    MULTIPLY = 6,
    MIN = 7,
    MAX = 8,
};

enum class load_operation : std::uint32_t { dont_care = 0, clear = 1, load = 2 };
enum class store_operation : std::uint32_t { discard = 0, store = 1 };

struct texture_info {
    std::uint32_t min_filter = 0; // 0 nearest, 1 linear
    std::uint32_t mag_filter = 0; // 0 nearest, 1 linear
    std::uint32_t mip_filter = 0; // between mip levels: 0 nearest, 1 linear
    std::uint32_t wrap_s = 0;     // 0 clamp to edge, other values repeat
    std::uint32_t wrap_t = 0;
    std::uint32_t wrap_r = 0;
    // A whole KTX or KTX2 file; empty for textures that are only rendered
    // into or receive raw pixels later.
    std::vector<std::uint8_t> data;
    bool mipmaps = false; // full mip chain, regenerated after passes render into it
    std::string name;     // what a refusal of its storage names
};

struct attachment_info {
    std::uint32_t format = 0; // attachment_format
    // Red, green, blue, alpha; a depth attachment clears to the first value.
    std::array<float, 4> clear_color{};
    std::uint32_t load_op = 0;  // load_operation
    std::uint32_t store_op = 0; // store_operation
    std::uint32_t texture = 0;  // texture handler, or no_handler
};

struct pass_info {
    // 0 means derived from the output size (see the back ends' sizing rule).
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    float scale_ = 0.0f;
    std::uint32_t samples_count_ = 0; // 1 for none
    std::vector<attachment_info> color_attachments_;
    std::optional<attachment_info> depth_attachment_;
    // Storage made when the pass is first begun, copied into, read or
    // sampled instead of when the resources are created: for passes that
    // only some modes draw, whose zero-filled storage would cost the load
    // for nothing.
    bool allocated_on_first_use_ = false;
    std::string name_; // what a refusal of its storage names
};

struct sampler_info {
    std::string name;          // the sampler uniform's name in the shader
    std::uint32_t texture = 0; // texture handler
};

struct shader_info {
    std::string name;
    // Shared with the other records of the same shader.
    shader_text vertex_shader;
    shader_text fragment_shader;
    // 0 points, 1 lines, 2 line strip, 3 triangles, 4 triangle strip,
    // 5 triangle fan.
    std::uint32_t topology = 0;
    // 0 off, 1 less, 2 less-or-equal, 3 greater, 4 greater-or-equal, 5 equal.
    std::uint32_t depth_test = 0;
    std::uint32_t blend_mode = 0; // fxr::blend_mode
    bool cull_back_faces = false;
    bool coverage = false; // alpha to coverage
    bool depth_write = false;
    bool color_write = false;
    // Position = texture unit.
    std::vector<sampler_info> samplers;
};

struct vertex_source {
    // Bytes of the per-frame vertex stream; 0 means the mesh has none.
    std::uint64_t dynamic_data_size = 0;
    std::vector<std::uint8_t> static_data;
    std::vector<std::uint32_t> dynamic_attributes; // attrib_type values, interleaved in this order
    std::vector<std::uint32_t> static_attributes;
    // Dynamic attributes first, then static ones; position = location.
    std::vector<std::string> attribute_names;
    std::string name; // what a refusal of its buffers names
};

struct index_source {
    std::vector<std::uint8_t> data;
    bool is_32bit = false;
    std::string name; // what a refusal of its buffer names
};

struct drawable_info {
    std::uint32_t vertex_source = 0;
    std::uint32_t index_source = 0; // no_handler: a non-indexed draw
    std::uint32_t count = 0;        // indices, or vertices when non-indexed
    std::uint32_t first = 0;        // first index, or first vertex
};

struct uniform_info {
    std::string name;
    std::uint32_t type = 0; // parameter_type
};

struct frame_resources {
    std::vector<texture_info> textures;
    std::vector<pass_info> passes;
    std::vector<shader_info> shaders;
    std::vector<vertex_source> vertex_sources;
    std::vector<index_source> index_sources;
    std::vector<drawable_info> drawables;
    std::vector<uniform_info> uniforms;
};

} // namespace zvl::fxr
