/*
 * Builds vertex and index data for the built-in meshes from constant tables and small formulas. A
 * generator chooses a static layout, a dynamic layout or both, sizes the vertex data by its vertex
 * count, fills in what is known beforehand, and passes the result through make with its name and
 * key. Meshes that follow tracking get a dynamic stream that is only laid out here; its positions
 * are written later by other code. Indices are 16-bit throughout, and a mesh without them is given
 * empty index data.
 */
#include "zvl/scene/internal/assets/meshes/generators.hpp"

#include <zvl/types/extended_face_mesh.hpp>
#include <zvl/types/face_morph_tables.hpp>
#include <zvl/types/head_model_tables.hpp>
#include <zvl/types/lash_tables.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <span>
#include <utility>

namespace zvl::builtin_meshes {

namespace {

using pair16 = std::pair<std::uint16_t, std::uint16_t>;

// Joints of a hand that end a finger: never joined to the next finger.
constexpr std::array<std::uint16_t, 5> k_fingertips{4, 8, 12, 16, 20};
constexpr std::array<pair16, 5> k_palm_lines{{{2, 5}, {5, 9}, {9, 13}, {13, 17}, {17, 0}}};
constexpr std::uint16_t k_hand_joints = 21;

// Pairs of point numbers, one pair per line segment. Each number must stay below k_body_points,
// the vertex count of the mesh that uses them.
constexpr std::array<pair16, 39> k_body_lines{{
    {0, 1},   {1, 2},   {2, 3},   {3, 7},   {0, 4},   {4, 5},   {5, 6},   {6, 8},   {9, 10},  {11, 12},
    {12, 24}, {11, 23}, {23, 24}, {11, 13}, {13, 15}, {15, 17}, {15, 19}, {15, 21}, {17, 19}, {12, 14},
    {14, 16}, {16, 18}, {16, 20}, {16, 22}, {18, 20}, {23, 25}, {25, 27}, {27, 29}, {27, 31}, {29, 31},
    {24, 26}, {26, 28}, {28, 30}, {28, 32}, {30, 32}, {33, 34}, {34, 35}, {35, 36}, {36, 37},
}};
constexpr std::uint32_t k_body_points = 39;

constexpr std::uint32_t k_face_landmarks = 68;
constexpr std::uint32_t k_face_box_vertices = 32;
// 17 angles from 0 to pi, two vertices each.
constexpr std::uint32_t k_nail_vertices = 34;

// Writes the values one after another from a byte offset. The caller must have sized the buffer
// for them, since nothing is grown here; memcpy lets the offset be unaligned for a float.
void put_floats(std::vector<std::uint8_t>& bytes, std::size_t offset, std::initializer_list<float> values)
{
    for (float value : values) {
        std::memcpy(bytes.data() + offset, &value, sizeof(value));
        offset += sizeof(value);
    }
}

// Stores each index low byte first whatever the host's byte order: 0x0102 becomes the bytes 02,
// 01. The single range starts at 0 and counts indices, not bytes, so 6 indices take 12 bytes and
// give the range {0, 6}.
index_data indices16(std::span<const std::uint16_t> values)
{
    index_data result;
    result.bytes.resize(values.size() * sizeof(std::uint16_t));
    for (std::size_t i = 0; i < values.size(); ++i) {
        result.bytes[2 * i] = static_cast<std::uint8_t>(values[i] & 0xff);
        result.bytes[2 * i + 1] = static_cast<std::uint8_t>(values[i] >> 8);
    }
    result.ranges.push_back({0, static_cast<std::uint32_t>(values.size())});
    return result;
}

index_data line_indices(std::span<const pair16> lines)
{
    std::vector<std::uint16_t> values;
    values.reserve(lines.size() * 2);
    for (auto [a, b] : lines) {
        values.push_back(a);
        values.push_back(b);
    }
    return indices16(values);
}

vertex_layout layout_of(std::initializer_list<std::pair<std::uint32_t, const char*>> float_attributes)
{
    vertex_layout layout;
    for (auto [count, name] : float_attributes)
        layout.add(attribute_type::f32, count, name);
    return layout;
}

mesh_data make(vertex_data vertices, index_data indices, const char* name, const std::string& key)
{
    return {std::move(vertices), std::move(indices), {name}, key};
}

// The face mesh's vertices: rest position, texture coordinates and region
// mask from the head model, and the tracked positions as a second stream.
vertex_data face_vertices(bool dynamic_positions)
{
    using features::head_vertex_count;
    vertex_layout layout;
    layout.add(attribute_type::f32, 3, "attrib_pos_static");
    layout.add(attribute_type::u16_normalized, 2, "attrib_uv", true);
    layout.add(attribute_type::u8, 4, "attrib_red_mask", true);
    // Without dynamic positions the second layout is empty, so the mesh carries the rest shape
    // alone; the static stream is the same either way.
    vertex_data vertices(std::move(layout), dynamic_positions ? layout_of({{3, "attrib_pos"}}) : vertex_layout{},
                         static_cast<std::uint32_t>(head_vertex_count));
    // The offsets 12 and 16 below repeat the static layout by hand: three floats take 12 bytes,
    // two 16-bit coordinates the next 4, and the four mask bytes follow. A change to the
    // attributes or their order must be made in both places.
    const std::size_t stride = vertices.static_layout.stride;
    for (std::size_t v = 0; v < head_vertex_count; ++v) {
        std::uint8_t* out = vertices.bytes.data() + v * stride;
        std::memcpy(out, &features::base_shape[3 * v], 3 * sizeof(float));
        std::memcpy(out + 12, &features::face_tex_coords[2 * v], 2 * sizeof(std::uint16_t));
        std::memcpy(out + 16, &features::face_region_mask[4 * v], 4);
    }
    return vertices;
}

// Two warp streams (rest and morphed position), written by the morphs.
vertex_data warp_vertices(std::size_t count)
{
    return vertex_data({}, layout_of({{3, "attrib_original"}, {3, "attrib_morph"}}), static_cast<std::uint32_t>(count));
}

} // namespace

std::vector<std::uint16_t> wireframe_lines(std::span<const std::uint16_t> triangles)
{
    std::vector<std::uint32_t> keys;
    keys.reserve(triangles.size());
    // Stops before an incomplete triple, so one or two leftover indices add no edges; an empty
    // list gives an empty result.
    for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
        for (int e = 0; e < 3; ++e) {
            const std::uint32_t a = triangles[t + e], b = triangles[t + (e + 1) % 3];
            // Puts the smaller index in the high half, so both directions of a shared edge give
            // the same key and sorting orders by smaller index first. Edges (5, 2) and (2, 5) both
            // become 2 * 65536 + 5 = 131077. The unsigned factor matters: the largest key fills
            // all 32 bits and would overflow a signed int.
            keys.push_back(std::min(a, b) * 65536u + std::max(a, b));
        }
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::vector<std::uint16_t> lines;
    lines.reserve(2 * keys.size());
    for (std::uint32_t key : keys) {
        // The low half holds the larger index, so key 131077 comes out as 5, 2.
        lines.push_back(static_cast<std::uint16_t>(key & 0xffffu));
        lines.push_back(static_cast<std::uint16_t>(key >> 16));
    }
    return lines;
}

mesh_data face(const std::string& key, bool dynamic_positions)
{
    return make(face_vertices(dynamic_positions), indices16(features::face_triangles), "retouch", key);
}

mesh_data wireframe(const std::string& key, bool dynamic_positions)
{
    return make(face_vertices(dynamic_positions), indices16(wireframe_lines(features::face_triangles)), "wireframe",
                key);
}

mesh_data static_positions(const std::string& key, bool)
{
    // A pure function of the head-model tables: built once per process, as
    // every effect with a morph asks for it again.
    static const static_pos::extended_data extended = static_pos::build_extended_data();
    vertex_data vertices(layout_of({{3, "attrib_pos"}, {2, "attrib_uv"}}), {},
                         static_cast<std::uint32_t>(extended.vertices.size()));
    // The copy below moves whole vertices as raw bytes, so the struct must match the layout of
    // five floats: position, then texture coordinates. Padding or a new member would shift each
    // vertex after the first.
    static_assert(sizeof(static_pos::extended_data::vertex) == 20);
    std::memcpy(vertices.bytes.data(), extended.vertices.data(), vertices.bytes.size());
    return make(std::move(vertices), indices16(extended.indices), "static_pos", key);
}

mesh_data beauty(const std::string& key, bool)
{
    return make(warp_vertices(features::beauty_vertex_count), indices16(features::beauty_triangles), "beauty", key);
}

mesh_data lips_morph(const std::string& key, bool)
{
    return make(warp_vertices(features::lips_vertex_count), indices16(features::lips_triangles), "lips_morph", key);
}

mesh_data lashes(const std::string& key, bool)
{
    // These attributes must stay in the order and sizes of lash_vertex in lashes_mesh.cpp, 3 + 2 +
    // 3 floats or 32 bytes, because that struct is written to the stream as it is.
    return make(vertex_data({}, layout_of({{3, "attrib_pos"}, {2, "attrib_uv"}, {3, "attrib_len_vec"}}),
                            static_cast<std::uint32_t>(features::lash_vertex_count)),
                indices16(features::lash_triangles), "lashes", key);
}

mesh_data full_screen_triangle(const std::string& key, bool)
{
    vertex_data vertices(layout_of({{2, "attrib_pos"}}), {}, 3);
    // One oversized triangle covers the square from -1 to 1 without an inner diagonal. Its long
    // side runs along x + y = 2 and just touches the corner (1, 1).
    put_floats(vertices.bytes, 0, {-1.f, -1.f, 3.f, -1.f, -1.f, 3.f});
    return make(std::move(vertices), {}, "built_in_triangle", key);
}

mesh_data quad(const std::string& key, bool)
{
    vertex_data vertices(layout_of({{2, "attrib_pos"}}), {}, 4);
    put_floats(vertices.bytes, 0, {-1.f, -1.f, 1.f, -1.f, -1.f, 1.f, 1.f, 1.f});
    // The two triangles share the diagonal between vertices 1 and 2. Starting the second with 2, 1
    // keeps both counter-clockwise when y points up.
    constexpr std::array<std::uint16_t, 6> k_indices{0, 1, 2, 2, 1, 3};
    return make(std::move(vertices), indices16(k_indices), "built_in_quad", key);
}

mesh_data hand_skeleton(const std::string& key, bool)
{
    std::vector<pair16> lines;
    // Joins each joint to the next except after a fingertip: 3-4 is kept and 4-5 skipped. The loop
    // ends at 19, so the last tip never reaches past the final joint. That leaves 16 finger lines,
    // and the 5 palm lines make 21, or 42 indices.
    for (std::uint16_t i = 0; i + 1 < k_hand_joints; ++i) {
        if (std::find(k_fingertips.begin(), k_fingertips.end(), i) == k_fingertips.end())
            lines.emplace_back(i, static_cast<std::uint16_t>(i + 1));
    }
    lines.insert(lines.end(), k_palm_lines.begin(), k_palm_lines.end());
    return make(vertex_data({}, layout_of({{2, "attrib_pos"}}), k_hand_joints), line_indices(lines),
                "hand_skelet_landmarks", key);
}

mesh_data textured_nails(const std::string& key, bool)
{
    vertex_data vertices(layout_of({{3, "attrib_pos"}, {2, "attrib_uv"}}), {}, k_nail_vertices);
    // Vertices come in pairs across the strip, x = 1 for even k and -1 for odd k, while each pair
    // moves a sixteenth further along a half circle. Pair 0 has y = -1, z = -1, u = 0; pair 8
    // reaches the top at y = 0 with z near 0 and u = 0.5; pair 16 ends at y = -1, z = 1, u = 1. No
    // indices are needed as long as the pairs stay in this order.
    for (std::uint32_t k = 0; k < k_nail_vertices; ++k) {
        const auto step = static_cast<float>(k / 2);
        const double angle = step * std::numbers::pi / 16.0;
        const auto h = static_cast<float>(k % 2);
        put_floats(vertices.bytes, k * vertices.static_layout.stride,
                   {1.f - 2.f * h, static_cast<float>(std::sin(angle) - 1.0), static_cast<float>(-std::cos(angle)),
                    step / 16.f, h});
    }
    return make(std::move(vertices), {}, "tex_nails", key);
}

mesh_data face_landmarks(const std::string& key, bool)
{
    // Only the point count and the layout are fixed here: there are no static attributes and no
    // indices.
    return make(vertex_data({}, layout_of({{2, "attrib_pos"}}), k_face_landmarks), {}, "landmarks", key);
}

mesh_data face_box(const std::string& key, bool)
{
    return make(vertex_data({}, layout_of({{2, "attrib_pos"}}), k_face_box_vertices), {}, "face_box", key);
}

mesh_data body_landmarks(const std::string& key, bool)
{
    return make(vertex_data({}, layout_of({{3, "attrib_pos"}}), k_body_points), line_indices(k_body_lines),
                "body_landmarks", key);
}

} // namespace zvl::builtin_meshes
