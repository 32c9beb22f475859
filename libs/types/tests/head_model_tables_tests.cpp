/*
 * Pins down the constant tables of a head mesh and of two smaller morph meshes, so that a changed
 * number, a shifted row or a flipped triangle makes a test fail. Small accessors turn the flat
 * arrays into coordinates and corners, and for_each_edge feeds the edge sets from which edge
 * counts and the border loop are derived. The tests compare in two ways: single values and counts
 * are gathered as fact rows and checked in one loop, while structural rules such as mirror
 * symmetry and winding are checked over whole tables. The tables are only read, so the tests do
 * not depend on their order.
 */
#include <zvl/types/face_morph_tables.hpp>
#include <zvl/types/head_model_tables.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace zvl::features;

constexpr std::size_t last_vertex = head_vertex_count - 1;

// Positions are stored flat as x, y, z per vertex, so axis is 0, 1 or 2: y of vertex 2125 is
// base_shape[6376]. Neither argument is range-checked.
float coord(std::size_t vertex, int axis) { return base_shape[vertex * 3 + static_cast<std::size_t>(axis)]; }

std::uint16_t corner(std::size_t triangle, int k) { return face_triangles[triangle * 3 + static_cast<std::size_t>(k)]; }

// Calls visit(a, b) for every directed triangle edge, in table order.
template <class F>
void for_each_edge(F visit)
{
    // The modulo closes the triangle: corners 0, 1, 2 give the edges 0 to 1, 1 to 2 and 2 to 0.
    // Corners are widened to 32 bits here so that the callers' a * 65536u + b keys hold two 16-bit
    // indices without loss.
    for (std::size_t t = 0; t < head_triangle_count; ++t)
        for (int k = 0; k < 3; ++k)
            visit(std::uint32_t{corner(t, k)}, std::uint32_t{corner(t, (k + 1) % 3)});
}

// Distinct undirected edges, keyed as smaller * 65536 + larger.
std::set<std::uint32_t> undirected_edges()
{
    std::set<std::uint32_t> edges;
    // An edge shared by two triangles arrives once in each direction; ordering the ends gives both
    // the same key, so the set keeps one entry. Edges 7 to 8 and 8 to 7 both become 7 * 65536 + 8
    // = 458760.
    for_each_edge([&](std::uint32_t a, std::uint32_t b) { edges.insert(std::min(a, b) * 65536u + std::max(a, b)); });
    return edges;
}

// Directed edges that belong to one triangle only: the border.
std::set<std::uint32_t> border_edges()
{
    std::set<std::uint32_t> open;
    for_each_edge([&](std::uint32_t a, std::uint32_t b) {
        // An edge cancels against its opposite if that one came earlier, and otherwise waits for
        // it. What is left has no partner and keeps its direction, which the loop walk below
        // relies on. This pairing needs neighbouring triangles to be wound alike; two equal
        // directed edges would never cancel.
        if (!open.erase(b * 65536u + a))
            open.insert(a * 65536u + b);
    });
    return open;
}

// Length of the border loop that starts at the smallest border edge, with
// the start vertex counted at both ends.
std::size_t first_border_loop_entries()
{
    std::set<std::uint32_t> open = border_edges();
    // Dereferencing begin() needs at least one border edge; a closed mesh would have none.
    std::uint32_t first = *open.begin();
    std::uint32_t start = first >> 16, to = first & 0xFFFF;
    open.erase(open.begin());
    // The first edge already supplies two entries, its start and its end. A border of three edges
    // therefore gives 2 + 1 + 1 = 4 entries, one more than its edges.
    std::size_t entries = 2;
    while (to != start) {
        // Keys sort by their start vertex first, so the lower bound of to * 65536 is the first
        // remaining edge that leaves this vertex. If the edge found starts elsewhere, the chain is
        // broken and the walk stops with a short count instead of going on along another loop.
        auto next = open.lower_bound(to * 65536u);
        if (next == open.end() || (*next >> 16) != to)
            break;
        to = *next & 0xFFFF;
        // Removing each edge once it is walked guarantees that the loop ends, even if the path
        // never returns to its start.
        open.erase(next);
        ++entries;
    }
    return entries;
}

std::size_t red_vertices()
{
    std::size_t red = 0;
    // The mask has four bytes per vertex, and a vertex counts only if it is exactly 255, 0, 0,
    // 255. A blended or partly transparent red adds nothing.
    for (std::size_t v = 0; v < head_vertex_count; ++v)
        red += face_region_mask[v * 4] == 255 && face_region_mask[v * 4 + 1] == 0 && face_region_mask[v * 4 + 2] == 0 &&
               face_region_mask[v * 4 + 3] == 255;
    return red;
}

float extreme(int axis, bool largest)
{
    // Starting from a real coordinate rather than from zero keeps the result right even when all
    // values lie on one side of zero.
    float e = coord(0, axis);
    for (std::size_t v = 0; v < head_vertex_count; ++v)
        e = largest ? std::max(e, coord(v, axis)) : std::min(e, coord(v, axis));
    return e;
}

struct fact {
    std::string what;
    double expected;
    double actual;
    // Zero demands exact equality, which suits counts and values such as 80.5 that a float holds
    // exactly. A decimal such as 27.36 is rounded when stored as a float, so its row needs a small
    // tolerance against the double literal.
    double tolerance = 0.0;
};

TEST(head_model_tables, hold_every_stated_value_and_count)
{
    std::size_t largest_index = *std::max_element(face_triangles.begin(), face_triangles.end());
    // Sums the x distance over five pairs of jaw landmarks, 16 with 4 down to 12 with 0.
    // Regrouping the pairs would not change the sum, as each vertex enters once with a fixed sign.
    double jaw_width = 0;
    for (auto [a, b] : {std::pair{10, 3112}, {20, 3203}, {53, 3254}, {104, 3287}, {195, 3297}})
        jaw_width += coord(a, 0) - coord(b, 0);
    std::size_t border = border_edges().size();

    // The derived rows hang together: 19434 indices are 6478 triangles, and (19434 + 136) / 2
    // gives the 9785 distinct edges. The extended mesh adds one vertex and two triangles per
    // border edge: 3308 + 136 = 3444 vertices and 19434 + 6 * 136 = 20250 indices.
    const std::vector<fact> facts = {
        {"vertex count", 3308, double(base_shape.size() / 3)},
        {"triangle index count", 19434, double(face_triangles.size())},
        {"texture coordinate count", 6616, double(face_tex_coords.size())},
        {"largest triangle index", 3307, double(largest_index)},
        {"vertex 0 x", 80.5, coord(0, 0)},
        {"vertex 0 y", 27.36, coord(0, 1), 1e-5},
        {"vertex 0 z", -19.63, coord(0, 2), 1e-5},
        {"vertex 1 x", 80.46, coord(1, 0), 1e-5},
        {"vertex 1 y", 20.36, coord(1, 1), 1e-5},
        {"vertex 1 z", -16.77, coord(1, 2), 1e-5},
        {"last vertex x", -80.5, coord(last_vertex, 0)},
        {"last vertex y", 27.36, coord(last_vertex, 1), 1e-5},
        {"last vertex z", -19.63, coord(last_vertex, 2), 1e-5},
        {"vertex 2125 x", -15.02, coord(2125, 0), 1e-5},
        {"vertex 2125 y", -102.53, coord(2125, 1), 1e-5},
        {"vertex 2125 z", 78.62, coord(2125, 2), 1e-5},
        {"smallest x", -80.5, extreme(0, false)},
        {"largest x", 80.5, extreme(0, true)},
        {"smallest y", -109.4, extreme(1, false), 1e-5},
        {"largest y", 111.85, extreme(1, true), 1e-5},
        {"smallest z", -19.63, extreme(2, false), 1e-5},
        {"largest z", 113.25, extreme(2, true), 1e-5},
        {"nose tip (landmark 30) z", 113.25, coord(1666, 2), 1e-5},
        {"vertex 1654 z", 96.408806, coord(1654, 2), 0.01},
        {"jaw width sum", 727.38135, jaw_width, 0.05},
        {"vertex 1622 x", 0.0, coord(1622, 0)},
        {"vertex 1622 y", -85.17547, coord(1622, 1), 0.01},
        {"texture u of vertex 0", 65535, double(face_tex_coords[0])},
        {"texture v of vertex 0", 24209, double(face_tex_coords[1])},
        {"texture u of vertex 1", 65125, double(face_tex_coords[2])},
        {"texture v of vertex 1", 25870, double(face_tex_coords[3])},
        {"texture u of vertex 2", 65329, double(face_tex_coords[4])},
        {"texture v of vertex 2", 23444, double(face_tex_coords[5])},
        {"triangle 0 corner 0", 1173, double(corner(0, 0))},
        {"triangle 0 corner 1", 1029, double(corner(0, 1))},
        {"triangle 0 corner 2", 1182, double(corner(0, 2))},
        {"triangle 1 corner 0", 130, double(corner(1, 0))},
        {"triangle 1 corner 1", 149, double(corner(1, 1))},
        {"triangle 1 corner 2", 153, double(corner(1, 2))},
        {"triangle 2 corner 0", 176, double(corner(2, 0))},
        {"triangle 2 corner 1", 168, double(corner(2, 1))},
        {"triangle 2 corner 2", 153, double(corner(2, 2))},
        {"last triangle corner 0", 828, double(corner(head_triangle_count - 1, 0))},
        {"last triangle corner 1", 826, double(corner(head_triangle_count - 1, 1))},
        {"last triangle corner 2", 790, double(corner(head_triangle_count - 1, 2))},
        {"distinct edges", 9785, double(undirected_edges().size())},
        {"border edges", 136, double(border)},
        {"entries of the first border loop", 137, double(first_border_loop_entries())},
        {"extended mesh vertices", 3444, double(head_vertex_count + border)},
        {"extended mesh indices", 20250, double(face_triangles.size() + 6 * border)},
        {"red region vertices", 1830, double(red_vertices())},
        {"vertex 0 region red", 0, double(face_region_mask[0])},
        {"vertex 0 region alpha", 255, double(face_region_mask[3])},
    };
    for (const fact& f : facts)
        EXPECT_NEAR(f.actual, f.expected, f.tolerance) << f.what;
}

TEST(head_model_tables, landmark_vertices_are_the_stated_ones)
{
    // The position in this array is the landmark number, so order matters as much as content:
    // entry 30 is vertex 1666, whose z the test above checks as the nose tip.
    const std::array<std::int32_t, 68> expected = {
        3297, 3287, 3254, 3203, 3112, 2961, 2689, 2278, 1617, 1029, 618,  346,  195,  104,  53,   20,   10,
        3108, 3006, 2799, 2488, 2034, 1273, 819,  508,  301,  199,  1678, 1674, 1671, 1666, 2032, 1861, 1658,
        1446, 1275, 2932, 2795, 2596, 2305, 2635, 2831, 1002, 711,  512,  375,  476,  672,  2545, 2193, 1928,
        1649, 1379, 1114, 762,  1048, 1358, 1631, 1949, 2259, 2515, 1994, 1642, 1313, 792,  1316, 1639, 1991};
    EXPECT_EQ(landmark_vertex_ids, expected);
}

TEST(head_model_tables, vertex_k_mirrors_vertex_3307_minus_k)
{
    for (std::size_t k = 0; k < head_vertex_count; ++k) {
        std::size_t m = last_vertex - k;
        // The loop runs over all vertices, so every pair is checked from both sides. For k = 0 the
        // partner is 3307, with x 80.5 against -80.5.
        ASSERT_EQ(coord(k, 0), -coord(m, 0)) << k;
        // On the midline x is 0 and negating it changes nothing, so k and its partner may be two
        // different midline points. Their heights, depths and texture positions need not agree and
        // are not compared.
        if (coord(k, 0) != 0.0f) {
            ASSERT_EQ(coord(k, 1), coord(m, 1)) << k;
            ASSERT_EQ(coord(k, 2), coord(m, 2)) << k;
            // The horizontal texture coordinate spans 0 to 65535, so mirroring turns u into 65535
            // - u: vertex 0 has 65535 and vertex 3307 must have 0.
            ASSERT_EQ(face_tex_coords[k * 2] + face_tex_coords[m * 2], 65535) << k;
            ASSERT_EQ(face_tex_coords[k * 2 + 1], face_tex_coords[m * 2 + 1]) << k;
            ASSERT_EQ(face_region_mask[k * 4], face_region_mask[m * 4]) << k;
        }
    }
}

TEST(head_model_tables, triangles_form_one_consistently_wound_disc)
{
    // Counts each directed edge. A second sighting means that two triangles run along an edge in
    // the same direction, so either one of them is flipped or more than two meet there.
    std::map<std::uint32_t, int> directed;
    for (std::size_t t = 0; t < head_triangle_count; ++t) {
        std::uint16_t a = corner(t, 0), b = corner(t, 1), c = corner(t, 2);
        ASSERT_TRUE(a != b && b != c && a != c) << t;
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(++directed[corner(t, k) * 65536u + corner(t, (k + 1) % 3)], 1) << "triangle " << t;
    }
    std::set<std::uint16_t> used(face_triangles.begin(), face_triangles.end());
    EXPECT_EQ(used.size(), head_vertex_count);
    // Euler characteristic of a disc.
    EXPECT_EQ(long(head_vertex_count) - long(undirected_edges().size()) + long(head_triangle_count), 1);
    // The walk covers one loop only, so it reaches all border edges plus the repeated start just
    // when there is a single border. A hole in the mesh would leave edges over and make the left
    // side smaller.
    EXPECT_EQ(first_border_loop_entries(), border_edges().size() + 1);
}

// The stated rows of the face-morph tables: first vertex ids, the first
// triangles, beauty records 0 and 842 and the first lips displacements.
TEST(face_morph_tables, hold_every_stated_value_and_count)
{
    const float* first = &beauty_records[0];
    // Records lie end to end, 21 floats each, so record 842 starts at float 842 * 21 = 17682.
    const float* last = &beauty_records[(beauty_vertex_count - 1) * beauty_record_size];
    const std::array<float, 21> record_0 = {-14.79f, -103.3f, 79.36f, 0.6993f, 4.938f, 0, 1.083f, 6.737f, 0, 0.6993f, 0,
                                            0,       1.409f,  0,      0,       0,      0, 0,      0,      0, 0};
    const std::array<float, 21> record_842 = {37.41f,  17.81f,  71.73f,   -0.3399f,  0.5836f, 0,        -0.6293f,
                                              0.9414f, 0,       -0.3399f, 0,         0,       -0.6659f, 0,
                                              0,       0.7567f, 0.2934f,  -0.01099f, 0,       0,        0};
    std::vector<fact> facts = {
        {"beauty vertex ids", 843, double(beauty_vertex_ids.size())},
        {"beauty record floats", 843 * 21, double(beauty_records.size())},
        {"beauty triangle indices", 4860, double(beauty_triangles.size())},
        {"lips vertex ids", 731, double(lips_vertex_ids.size())},
        {"lips displacement floats", 731 * 3, double(lips_displacements.size())},
        {"lips triangle indices", 4026, double(lips_triangles.size())},
        {"lips displacement 0 x", -0.0291, lips_displacements[0], 1e-6},
        {"lips displacement 0 y", 0.9891, lips_displacements[1], 1e-6},
        {"lips displacement 0 z", 0.3272, lips_displacements[2], 1e-6},
        {"lips displacement 1 x", -0.0578, lips_displacements[3], 1e-6},
        {"lips displacement 1 y", 1.082, lips_displacements[4], 1e-6},
        {"lips displacement 1 z", 0.4672, lips_displacements[5], 1e-6},
    };
    // Checks only a prefix of a table, as long as the expected list. It appends to facts, so these
    // calls have to come before the loop that evaluates them.
    auto starts = [&](const std::string& what, const auto& table, std::vector<double> expected) {
        for (std::size_t k = 0; k < expected.size(); ++k)
            facts.push_back({what + " " + std::to_string(k), expected[k], double(table[k])});
    };
    starts("beauty vertex id", beauty_vertex_ids, {2125, 2441, 2188, 3158, 3212});
    starts("beauty triangle index", beauty_triangles, {0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 7, 9});
    starts("lips vertex id", lips_vertex_ids, {448, 524, 527, 532, 534, 553, 576, 593});
    starts("lips triangle index", lips_triangles, {83, 59, 82, 33, 37, 34});
    // These rows keep the zero tolerance: the expected numbers are float literals, rounded just as
    // the table's floats are, so equality is exact. The lips rows above compare with double
    // literals and need 1e-6.
    for (std::size_t k = 0; k < beauty_record_size; ++k) {
        facts.push_back({"beauty record 0 float " + std::to_string(k), record_0[k], first[k]});
        facts.push_back({"beauty record 842 float " + std::to_string(k), record_842[k], last[k]});
    }
    for (const fact& f : facts)
        EXPECT_NEAR(f.actual, f.expected, f.tolerance) << f.what;
}

// Each morph mesh: distinct head vertices inside the stated range, every
// vertex used, and triangles wound alike (no directed edge twice, so no
// triangle folds over its neighbour).
TEST(face_morph_tables, meshes_are_consistently_wound_over_distinct_head_vertices)
{
    // A failed ASSERT leaves only this lambda, so the lips mesh is still checked when the beauty
    // mesh fails. The trace adds the mesh name to each message.
    auto check = [](const std::string& mesh, const auto& ids, const auto& triangles) {
        SCOPED_TRACE(mesh);
        std::set<long> distinct(ids.begin(), ids.end());
        EXPECT_EQ(distinct.size(), ids.size());
        // The allowed ids are 1 to 3306, which leaves out the first and the last head vertex.
        EXPECT_GE(*distinct.begin(), 1);
        EXPECT_LE(*distinct.rbegin(), long(head_vertex_count) - 2);
        std::set<std::uint32_t> directed;
        std::set<std::uint16_t> used;
        for (std::size_t t = 0; t < triangles.size(); t += 3) {
            for (std::size_t k = 0; k < 3; ++k) {
                // Triangle entries are positions in ids, not head vertex ids. The beauty triangles
                // 6, 7, 8 and 8, 7, 9 share an edge that runs 7 to 8 in one and 8 to 7 in the
                // other, giving the two distinct keys 458760 and 524295.
                std::uint32_t a = triangles[t + k], b = triangles[t + (k + 1) % 3];
                ASSERT_NE(a, b) << "triangle " << t / 3;
                ASSERT_TRUE(directed.insert(a * 65536u + b).second) << "triangle " << t / 3;
                used.insert(triangles[t + k]);
            }
        }
        // As many distinct positions as ids, with the largest below that number, means that every
        // position from 0 to size - 1 occurs.
        EXPECT_EQ(used.size(), ids.size());
        EXPECT_LT(*used.rbegin(), ids.size());
    };
    check("beauty", beauty_vertex_ids, beauty_triangles);
    check("lips", lips_vertex_ids, lips_triangles);
}

} // namespace
