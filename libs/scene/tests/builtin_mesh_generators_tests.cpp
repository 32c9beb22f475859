/*
 * Calls each built-in mesh generator with a key and a flag, then compares the returned bytes,
 * layouts and index lists with expected values on the CPU, without drawing anything. Three helpers
 * turn the raw byte buffers into 16-bit indices, floats or index pairs, and the tests read
 * geometry through them or straight from the bytes. One table-driven test pins sizes and names for
 * the meshes whose layout ignores the flag; later tests check shape, connectivity and agreement
 * with the source tables. The tests share no state, so they can run in any order.
 */
#include "zvl/scene/internal/assets/meshes/generators.hpp"

#include <zvl/types/extended_face_mesh.hpp>
#include <zvl/types/face_morph_tables.hpp>
#include <zvl/types/head_model_tables.hpp>
#include <zvl/types/lash_tables.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <span>
#include <utility>
#include <vector>

namespace {

using namespace zvl;

// Joins each pair of bytes low byte first, so bytes 5 and 1 give 5 + 256 = 261. This only makes
// sense for 16-bit indices, hence the check on index_type; a mismatch is reported but decoding
// still goes on.
std::vector<std::uint16_t> indices_of(const mesh_data& data)
{
    EXPECT_EQ(data.indices.index_type, 0u);
    std::vector<std::uint16_t> result(data.indices.bytes.size() / 2);
    for (std::size_t i = 0; i < result.size(); ++i)
        result[i] = static_cast<std::uint16_t>(data.indices.bytes[2 * i] | (data.indices.bytes[2 * i + 1] << 8));
    return result;
}

// Reads the whole vertex buffer as floats, so it suits only meshes whose static attributes are all
// floats, such as the triangle, the quad and the nails. The face meshes pack integers after the
// position and are read by byte offset instead.
std::vector<float> floats_of(const mesh_data& data)
{
    std::vector<float> result(data.vertices.bytes.size() / sizeof(float));
    std::memcpy(result.data(), data.vertices.bytes.data(), data.vertices.bytes.size());
    return result;
}

// Takes the indices two at a time as line ends, keeping their order and direction. The bound i + 1
// leaves out an unpaired last index.
std::vector<std::pair<int, int>> lines_of(const mesh_data& data)
{
    auto indices = indices_of(data);
    std::vector<std::pair<int, int>> lines;
    for (std::size_t i = 0; i + 1 < indices.size(); i += 2)
        lines.emplace_back(indices[i], indices[i + 1]);
    return lines;
}

// One expected row: strides are in bytes per vertex, while indices is a count of 16-bit values,
// not a byte size.
struct layout_case {
    mesh_data (*generate)(const std::string&, bool);
    std::uint32_t vertices;
    std::uint64_t static_stride;
    std::uint64_t dynamic_stride;
    std::size_t indices;
    const char* name;
};

TEST(builtin_mesh_generators, layouts_counts_and_names)
{
    using namespace zvl::builtin_meshes;
    // The face and wireframe generators are left out because their dynamic stride depends on the
    // flag; they have their own test.
    const layout_case cases[] = {
        {full_screen_triangle, 3, 8, 0, 0, "built_in_triangle"},
        {quad, 4, 8, 0, 6, "built_in_quad"},
        {hand_skeleton, 21, 0, 8, 42, "hand_skelet_landmarks"},
        {textured_nails, 34, 20, 0, 0, "tex_nails"},
        {face_landmarks, 68, 0, 8, 0, "landmarks"},
        {face_box, 32, 0, 8, 0, "face_box"},
        {body_landmarks, 39, 0, 12, 78, "body_landmarks"},
        {static_positions, 3444, 20, 0, 20250, "static_pos"},
        {beauty, 843, 0, 24, 4860, "beauty"},
        {lips_morph, 731, 0, 24, 4026, "lips_morph"},
        {lashes, 700, 0, 32, 3456, "lashes"},
    };
    for (const auto& c : cases) {
        // Both flag values must give the same result for every mesh in this table.
        for (bool flag : {false, true}) {
            SCOPED_TRACE(c.name);
            const mesh_data data = c.generate("$builtin$key.x", flag);
            EXPECT_EQ(data.source_key, "$builtin$key.x");
            EXPECT_EQ(data.vertices.vertex_count, c.vertices);
            EXPECT_EQ(data.vertices.static_layout.stride, c.static_stride);
            EXPECT_EQ(data.vertices.dynamic_layout.stride, c.dynamic_stride);
            // Only the static stream has bytes in the mesh. The quad holds 4 * 8 = 32 bytes, while
            // the hand skeleton, with static stride 0, holds none and only describes its dynamic
            // layout.
            EXPECT_EQ(data.vertices.bytes.size(), c.vertices * c.static_stride);
            EXPECT_EQ(data.indices.bytes.size(), c.indices * 2);
            EXPECT_EQ(data.sub_geometry_names, std::vector<std::string>{c.name});
            // A mesh drawn without indices must have no ranges at all, not one of zero length; an
            // indexed mesh has a single range over its whole list.
            if (c.indices == 0) {
                EXPECT_TRUE(data.indices.ranges.empty());
            } else {
                EXPECT_EQ(data.indices.ranges, (std::vector<index_range>{{0, static_cast<std::uint32_t>(c.indices)}}));
            }
        }
    }
}

TEST(builtin_mesh_generators, full_screen_triangle_covers_the_square)
{
    const mesh_data data = builtin_meshes::full_screen_triangle("k", true);
    // The long side runs from (3, -1) to (-1, 3) along x + y = 2, which passes through (1, 1), so
    // the square from -1 to 1 lies wholly inside the triangle.
    EXPECT_EQ(floats_of(data), (std::vector<float>{-1, -1, 3, -1, -1, 3}));
    ASSERT_EQ(data.vertices.static_layout.attributes.size(), 1u);
    EXPECT_EQ(data.vertices.static_layout.attributes[0].name, "attrib_pos");
}

TEST(builtin_mesh_generators, quad_triangles_share_an_edge_and_wind_alike)
{
    const mesh_data data = builtin_meshes::quad("k", true);
    EXPECT_EQ(floats_of(data), (std::vector<float>{-1, -1, 1, -1, -1, 1, 1, 1}));
    const auto indices = indices_of(data);
    ASSERT_EQ(indices, (std::vector<std::uint16_t>{0, 1, 2, 2, 1, 3}));
    const auto positions = floats_of(data);
    // Twice the signed area, whose sign gives the winding. Triangle 0, 1, 2 gives 2 * 2 - 0 * 0 =
    // 4 and triangle 2, 1, 3 gives 2 * 0 - (-2) * 2 = 4, so both face the same way.
    auto signed_area = [&](int a, int b, int c) {
        auto x = [&](int v) { return positions[2 * v]; };
        auto y = [&](int v) { return positions[2 * v + 1]; };
        return (x(b) - x(a)) * (y(c) - y(a)) - (y(b) - y(a)) * (x(c) - x(a));
    };
    const float first = signed_area(indices[0], indices[1], indices[2]);
    const float second = signed_area(indices[3], indices[4], indices[5]);
    // Without this, two flat triangles of area zero would pass the sign comparison below.
    EXPECT_NE(first, 0.f);
    EXPECT_EQ(first > 0, second > 0);
}

TEST(builtin_mesh_generators, hand_skeleton_joins_fingers_then_palm)
{
    const auto lines = lines_of(builtin_meshes::hand_skeleton("k", true));
    ASSERT_EQ(lines.size(), 21u);
    for (auto [a, b] : lines) {
        // Fingers end at these points, so a line from a tip to the next number would join two
        // fingers, or for 20 run past the last of the 21 vertices.
        for (int tip : {4, 8, 12, 16, 20})
            EXPECT_FALSE(a == tip && b == tip + 1) << a << "-" << b;
    }
    // The last five lines trace the palm from 2 through the finger bases and back to the wrist
    // point 0. They follow 16 finger lines, which is why 19-20 is expected at index 15.
    const std::vector<std::pair<int, int>> palm(lines.end() - 5, lines.end());
    EXPECT_EQ(palm, (std::vector<std::pair<int, int>>{{2, 5}, {5, 9}, {9, 13}, {13, 17}, {17, 0}}));
    EXPECT_EQ(lines[0], (std::pair<int, int>{0, 1}));
    EXPECT_EQ(lines[15], (std::pair<int, int>{19, 20}));
}

TEST(builtin_mesh_generators, textured_nails_are_a_half_cylinder_strip)
{
    const auto v = floats_of(builtin_meshes::textured_nails("k", true));
    ASSERT_EQ(v.size(), 34u * 5);
    // Copies out the five floats of vertex k: position x, y, z, then the two texture coordinates.
    auto vertex = [&](int k) { return std::vector<float>(v.begin() + 5 * k, v.begin() + 5 * k + 5); };
    EXPECT_EQ(vertex(0), (std::vector<float>{1, -1, -1, 0, 0}));
    EXPECT_EQ(vertex(1), (std::vector<float>{-1, -1, -1, 0, 1}));
    for (int k : {32, 33}) {
        const auto last = vertex(k);
        EXPECT_EQ(last[0], k == 32 ? 1.f : -1.f);
        // The arc starts and ends at the same height, y = -1, with z going from -1 to 1. The sine
        // of pi in doubles is tiny but not exactly zero, so the comparison allows rounding.
        EXPECT_FLOAT_EQ(last[1], static_cast<float>(std::sin(3.14159265358979323846) - 1.0));
        EXPECT_FLOAT_EQ(last[2], 1.f);
        EXPECT_EQ(last[3], 1.f);
        EXPECT_EQ(last[4], static_cast<float>(k % 2));
    }
    for (int k = 0; k < 34; ++k) {
        const auto p = vertex(k);
        // The axis is parallel to x but passes through y = -1, z = 0, so y + 1 is the height above
        // it.
        EXPECT_NEAR((p[1] + 1) * (p[1] + 1) + p[2] * p[2], 1.0, 1e-6) << k; // radius 1 around the x axis
        EXPECT_LE(p[1], 0.f);
    }
}

TEST(builtin_mesh_generators, body_landmarks_lines)
{
    const auto lines = lines_of(builtin_meshes::body_landmarks("k", true));
    ASSERT_EQ(lines.size(), 39u);
    EXPECT_EQ(lines.front(), (std::pair<int, int>{0, 1}));
    EXPECT_EQ(lines[10], (std::pair<int, int>{12, 24}));
    EXPECT_EQ(lines.back(), (std::pair<int, int>{36, 37}));
    std::set<int> used;
    for (auto [a, b] : lines) {
        used.insert(a);
        used.insert(b);
    }
    // Point 38 belongs to no line. With indices below 39, this and the count of 38 mean that
    // points 0 to 37 are all joined to something.
    EXPECT_EQ(used.count(38), 0u);
    EXPECT_EQ(used.size(), 38u);
}

TEST(builtin_mesh_generators, face_and_wireframe_carry_the_head_model_and_a_tracked_stream_on_request)
{
    using namespace zvl::builtin_meshes;
    for (auto generate : {face, wireframe}) {
        for (bool flag : {false, true}) {
            const mesh_data data = generate("k", flag);
            ASSERT_EQ(data.vertices.vertex_count, 3308u);
            EXPECT_EQ(data.vertices.static_layout.stride, 20u);
            // The flag only adds a stream of three floats per vertex; the static part stays the
            // same.
            EXPECT_EQ(data.vertices.dynamic_layout.stride, flag ? 12u : 0u);
            const auto& attributes = data.vertices.static_layout.attributes;
            ASSERT_EQ(attributes.size(), 3u);
            EXPECT_EQ(attributes[0].name, "attrib_pos_static");
            EXPECT_EQ(attributes[1].name, "attrib_uv");
            EXPECT_EQ(attributes[1].type, attribute_type::u16_normalized);
            EXPECT_TRUE(attributes[1].normalized);
            EXPECT_EQ(attributes[2].name, "attrib_red_mask");
            EXPECT_EQ(attributes[2].type, attribute_type::u8);
            if (flag) {
                EXPECT_EQ(data.vertices.dynamic_layout.attributes.at(0).name, "attrib_pos");
            }
            // Vertex 0: (80.5, 27.36, -19.63), uv (65535, 24209), mask (0, 0, 0, 255).
            float position[3];
            std::memcpy(position, data.vertices.bytes.data(), sizeof(position));
            EXPECT_EQ(position[0], 80.5f);
            EXPECT_EQ(position[1], 27.36f);
            EXPECT_EQ(position[2], -19.63f);
            std::uint16_t uv[2];
            // The uv follows the 12 bytes of position as two normalized 16-bit values, so 65535
            // reads as 1.0 and 24209 as about 0.369. The four mask bytes come next, at offset 16.
            std::memcpy(uv, data.vertices.bytes.data() + 12, sizeof(uv));
            EXPECT_EQ(uv[0], 65535);
            EXPECT_EQ(uv[1], 24209);
            const std::uint8_t* mask = data.vertices.bytes.data() + 16;
            EXPECT_EQ((std::vector<int>{mask[0], mask[1], mask[2], mask[3]}), (std::vector<int>{0, 0, 0, 255}));
        }
    }
    const mesh_data data = face("k", true);
    EXPECT_EQ(data.sub_geometry_names, std::vector<std::string>{"retouch"});
    const auto indices = indices_of(data);
    ASSERT_EQ(indices.size(), 19434u);
    EXPECT_EQ(std::vector<std::uint16_t>(indices.begin(), indices.begin() + 3),
              (std::vector<std::uint16_t>{1173, 1029, 1182}));
    // Counts vertices whose first mask byte is 255, stepping by the 20-byte stride. Vertex 0 has 0
    // there and is not counted.
    std::size_t retouched = 0;
    for (std::size_t v = 0; v < 3308; ++v)
        retouched += data.vertices.bytes[20 * v + 16] == 255;
    EXPECT_EQ(retouched, 1830u);
}

TEST(builtin_mesh_generators, wireframe_holds_every_triangle_edge_once_larger_index_first)
{
    const mesh_data data = zvl::builtin_meshes::wireframe("k", true);
    EXPECT_EQ(data.sub_geometry_names, std::vector<std::string>{"wireframe"});
    const auto lines = lines_of(data);
    // The face's 19434 indices make as many triangle sides; sides shared by two triangles
    // collapse, leaving 9785 lines.
    ASSERT_EQ(lines.size(), 9785u);
    std::set<std::pair<int, int>> seen;
    for (auto [a, b] : lines) {
        EXPECT_GT(a, b);
        // Stored smaller index first, so the set refuses a repeated edge.
        EXPECT_TRUE(seen.insert({b, a}).second) << a << "-" << b;
    }
    // In ascending order of (smaller, larger).
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // A vector keeps the order in which the generator wrote the lines, which is what the sort
    // check needs.
    std::vector<std::pair<int, int>> ordered;
    for (auto [a, b] : lines)
        ordered.emplace_back(b, a);
    EXPECT_TRUE(std::is_sorted(ordered.begin(), ordered.end()));
    const auto& triangles = zvl::features::face_triangles;
    for (std::size_t t = 0; t < triangles.size(); t += 3)
        for (int e = 0; e < 3; ++e) {
            // The remainder closes the triangle: the sides run 0 to 1, 1 to 2 and 2 back to 0.
            const int a = triangles[t + e], b = triangles[t + (e + 1) % 3];
            EXPECT_EQ(seen.count({std::min(a, b), std::max(a, b)}), 1u) << t;
        }
    // A small list by hand: two triangles sharing the edge (1, 2).
    const std::uint16_t two[] = {0, 1, 2, 2, 1, 3};
    // The six sides reduce to the edges 0-1, 0-2, 1-2, 1-3 and 2-3, sorted that way and then each
    // written larger index first.
    EXPECT_EQ(zvl::builtin_meshes::wireframe_lines(two), (std::vector<std::uint16_t>{1, 0, 2, 0, 2, 1, 3, 1, 3, 2}));
}

TEST(builtin_mesh_generators, static_positions_are_the_extended_face_mesh)
{
    const mesh_data data = zvl::builtin_meshes::static_positions("k", true);
    const auto extended = zvl::static_pos::build_extended_data();
    // Must stop the test on a mismatch, since the memcmp below reads this many bytes from both
    // buffers.
    ASSERT_EQ(data.vertices.bytes.size(), extended.vertices.size() * 20);
    EXPECT_EQ(std::memcmp(data.vertices.bytes.data(), extended.vertices.data(), data.vertices.bytes.size()), 0);
    EXPECT_EQ(indices_of(data), extended.indices);
    EXPECT_EQ(data.vertices.static_layout.attributes.at(1).name, "attrib_uv");
}

TEST(builtin_mesh_generators, warp_and_lash_meshes_index_their_own_tables)
{
    // The span only views a table owned elsewhere, and first holds just the opening indices, so
    // its length differs between rows.
    struct row {
        mesh_data (*generate)(const std::string&, bool);
        std::span<const std::uint16_t> table;
        std::vector<std::uint16_t> first;
    };
    const row rows[] = {
        {zvl::builtin_meshes::beauty, zvl::features::beauty_triangles, {0, 1, 2, 3}},
        {zvl::builtin_meshes::lips_morph, zvl::features::lips_triangles, {83, 59, 82, 33, 37, 34}},
        {zvl::builtin_meshes::lashes, zvl::features::lash_triangles, {0, 209, 556, 0, 556, 208}},
    };
    for (const auto& c : rows) {
        const mesh_data data = c.generate("k", true);
        const auto indices = indices_of(data);
        // Giving both end iterators makes a difference in length fail too; the next check compares
        // only as many indices as the row lists.
        EXPECT_TRUE(std::equal(indices.begin(), indices.end(), c.table.begin(), c.table.end()));
        EXPECT_TRUE(std::equal(c.first.begin(), c.first.end(), indices.begin()));
        const auto& attributes = data.vertices.dynamic_layout.attributes;
        ASSERT_GE(attributes.size(), 2u);
        if (c.generate == zvl::builtin_meshes::lashes) {
            ASSERT_EQ(attributes.size(), 3u);
            EXPECT_EQ(attributes[0].name, "attrib_pos");
            EXPECT_EQ(attributes[1].name, "attrib_uv");
            EXPECT_EQ(attributes[2].name, "attrib_len_vec");
        } else {
            ASSERT_EQ(attributes.size(), 2u);
            EXPECT_EQ(attributes[0].name, "attrib_original");
            EXPECT_EQ(attributes[1].name, "attrib_morph");
        }
        // An index equal to the vertex count would already read past the vertices, so beauty, with
        // 843, may go up to 842.
        EXPECT_LT(*std::max_element(indices.begin(), indices.end()), data.vertices.vertex_count);
    }
}

} // namespace
