/*
 * Checks tangent generation at two levels. The GltfTangents tests build a small sub_geometry_data,
 * let generate_tangents rewrite it in place and compare the resulting indices, vertices and
 * tangents. The MikkTSpace tests call gen_tangent_space directly through a callback table that
 * reads and writes a face_mesh. Most expectations are exact, because the inputs are flat shapes
 * whose tangents can be worked out by hand. The workspace test has no hand-made answer and
 * compares a run on reused memory with a run on fresh memory.
 */
#include <zvl/renderer_common/internal/gltf/mikktspace.hpp>
#include <zvl/renderer_common/internal/gltf/tangents.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace zvl::gltf {
namespace {

// A unit quad (0,1,2), (0,2,3) in z = 0 facing +z.
sub_geometry_data quad(std::vector<glm::vec2> uv)
{
    sub_geometry_data g;
    g.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    g.normals.assign(4, {0, 0, 1});
    // May hold fewer entries than the four positions; the index range test passes three on
    // purpose.
    g.tex_coords = std::move(uv);
    g.weights.assign(4, {1, 0, 0, 0});
    g.joints.assign(4, joint_set(0));
    g.indices = {0, 1, 2, 0, 2, 3};
    return g;
}

// Serves as the report callback where a test does not look at the text.
void ignore(std::string) {}

TEST(GltfTangents, ContinuousMappingKeepsVertices)
{
    auto g = quad({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    generate_tangents(g, ignore);
    EXPECT_EQ(g.positions.size(), 4u);
    // Both triangles agree on tangent and sign at the shared vertices 0 and 2, so nothing splits
    // and the numbering stays as it was.
    EXPECT_EQ(g.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    for (const auto& t : g.tangents)
        EXPECT_EQ(t, glm::vec4(1, 0, 0, 1));
}

TEST(GltfTangents, MirroredMappingSplitsSharedVertices)
{
    // The second triangle's mapping is mirrored in u.
    auto g = quad({{0, 0}, {1, 0}, {1, 1}, {2, 0}});
    // One entry per vertex in both arrays, so the size checks below show that morph data is
    // duplicated together with the vertices.
    g.morph_targets.push_back({std::vector<glm::vec3>(4, glm::vec3(1.f)), std::vector<glm::vec3>(4, glm::vec3(2.f))});
    generate_tangents(g, ignore);
    // The signed texture area is positive for (0,0), (1,0), (1,1) and negative for (0,0), (1,1),
    // (2,0). Vertices 0 and 2 would need both signs, so each is duplicated: 4 + 2 = 6.
    ASSERT_EQ(g.positions.size(), 6u);
    EXPECT_EQ(g.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    // New vertices are numbered in index order: the second triangle's corners 0, 2, 3 become 3, 4,
    // 5. Hence 3 copies old vertex 0 and 4 copies old vertex 2.
    EXPECT_EQ(g.positions[3], g.positions[0]);
    EXPECT_EQ(g.positions[4], g.positions[2]);
    EXPECT_EQ(g.tex_coords[3], g.tex_coords[0]);
    EXPECT_NE(g.tangents[3].w, g.tangents[0].w);
    EXPECT_EQ(g.morph_targets[0].positions.size(), 6u);
    EXPECT_EQ(g.morph_targets[0].normals.size(), 6u);
}

TEST(GltfTangents, RenumbersByFirstUseAndDropsUnusedVertices)
{
    sub_geometry_data g;
    g.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {6, 6, 6}};
    g.normals.assign(5, {0, 0, 1});
    g.tex_coords.assign(5, {0, 0});
    g.weights.assign(5, {1, 0, 0, 0});
    g.joints.assign(5, joint_set(0));
    g.morph_targets.push_back({std::vector<glm::vec3>(5, glm::vec3(1.f)), std::vector<glm::vec3>(5, glm::vec3(1.f))});
    // Four indices hold one whole triangle and one left over, which is dropped. Old vertices 2, 1,
    // 0 become 0, 1, 2 in order of first use, and vertices 3 and 4 are never referenced, so they
    // disappear.
    g.indices = {2, 1, 0, 2};
    generate_tangents(g, ignore);
    EXPECT_EQ(g.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(g.positions, (std::vector<glm::vec3>{{0, 1, 0}, {1, 0, 0}, {0, 0, 0}}));
    EXPECT_EQ(g.morph_targets[0].positions.size(), 3u);
    // All texture coordinates equal: zero texture area, the initial tangent
    // with sign -1.
    for (const auto& t : g.tangents)
        EXPECT_EQ(t, glm::vec4(1, 0, 0, -1));
}

// A wavy grid of w x h quads whose mapping is mirrored in the right half,
// so vertices on the seam split.
sub_geometry_data wavy_grid(std::uint32_t w, std::uint32_t h)
{
    sub_geometry_data g;
    for (std::uint32_t y = 0; y <= h; ++y)
        for (std::uint32_t x = 0; x <= w; ++x) {
            const float fx = float(x) / float(w), fy = float(y) / float(h);
            g.positions.emplace_back(fx, fy, 0.2f * std::sin(fx * 9.f) * std::cos(fy * 7.f));
            // With w = 40, u climbs to 20/40 at x = 20 and then falls to 19/40 at x = 21. The
            // column x = 20 is therefore shared by triangles of opposite texture orientation.
            g.tex_coords.emplace_back(x <= w / 2 ? fx : 1.f - fx, fy);
        }
    const std::size_t n = g.positions.size();
    g.normals.assign(n, {0, 0, 1});
    g.weights.assign(n, {1, 0, 0, 0});
    g.joints.assign(n, joint_set(0));
    g.morph_targets.push_back({std::vector<glm::vec3>(n), std::vector<glm::vec3>(n)});
    // Each vertex gets a value of its own, so a morph entry copied from the wrong vertex shows up
    // in the comparison.
    for (std::size_t i = 0; i < n; ++i)
        g.morph_targets[0].positions[i] = glm::vec3(float(i));
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // A row has w + 1 vertices. For w = 3 the first quad is a = 0, b = 1, c = 5, d = 4,
            // split along the diagonal a-c.
            const std::uint32_t a = y * (w + 1) + x, b = a + 1, c = a + w + 2, d = a + w + 1;
            g.indices.insert(g.indices.end(), {a, b, c, a, c, d});
        }
    return g;
}

// Compares floats exactly, since both sides should come from the same computation on the same
// input.
void expect_same_geometry(const sub_geometry_data& a, const sub_geometry_data& b)
{
    EXPECT_EQ(a.indices, b.indices);
    EXPECT_EQ(a.positions, b.positions);
    EXPECT_EQ(a.tex_coords, b.tex_coords);
    EXPECT_EQ(a.normals, b.normals);
    EXPECT_EQ(a.tangents, b.tangents);
    // Must be an assertion: the loop indexes b with a's count, so a mismatch has to leave the
    // function first.
    ASSERT_EQ(a.morph_targets.size(), b.morph_targets.size());
    for (std::size_t t = 0; t < a.morph_targets.size(); ++t)
        EXPECT_EQ(a.morph_targets[t].positions, b.morph_targets[t].positions);
}

TEST(GltfTangents, WorkingMemoryKeptAcrossPrimitivesGivesTheResultsOfFreshMemory)
{
    // Large, small, large again: what a larger primitive left behind must
    // not leak into a smaller one, nor the other way round.
    const sub_geometry_data sources[] = {wavy_grid(40, 30), wavy_grid(3, 2), wavy_grid(40, 30),
                                         quad({{0, 0}, {1, 0}, {1, 1}, {2, 0}})};
    // Lives outside the loop so that every source after the first meets memory already used by
    // another one.
    tangent_workspace work;
    for (const auto& source : sources) {
        // Generation edits its argument, so each run needs its own copy of the source.
        sub_geometry_data fresh = source;
        generate_tangents(fresh, ignore);
        sub_geometry_data reused = source;
        generate_tangents(reused, ignore, work);
        expect_same_geometry(reused, fresh);
    }
    // The seam splits vertices: more out than in.
    sub_geometry_data grid = sources[0];
    generate_tangents(grid, ignore, work);
    EXPECT_GT(grid.positions.size(), sources[0].positions.size());
}

TEST(GltfTangents, FewerThanThreeIndicesFail)
{
    for (std::size_t n : {0u, 1u, 2u}) {
        auto g = quad({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        // Only the indices are cut; the vertex arrays stay complete, which leaves the index count
        // as the sole reason to fail.
        g.indices.resize(n);
        std::string reported;
        try {
            // The failure is delivered twice: the callback gets the bare message, while the
            // exception text carries a location in front of it.
            generate_tangents(g, [&](std::string text) { reported = text; });
            FAIL() << n;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "At libs/renderer_common/zvl/renderer_common/internal/gltf:190. tangents generation failed.");
        }
        EXPECT_EQ(reported, "tangents generation failed.");
    }
}

TEST(GltfTangents, RefusesIndicesPastTheVertices)
{
    auto g = quad({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    // The quad has vertices 0 to 3, so 4 is the first index out of range.
    g.indices[4] = 4;
    EXPECT_THROW(generate_tangents(g, ignore), std::runtime_error);
    // Index 3 is valid for the positions but not for the three texture coordinates, so the range
    // must hold for every array and not just the positions.
    auto short_uv = quad({{0, 0}, {1, 0}, {1, 1}});
    EXPECT_THROW(generate_tangents(short_uv, ignore), std::runtime_error);
}

// Direct use of the generator with faces of 3, 4 and 5 vertices.
struct face_mesh {
    // The outer index is the face and the inner one the corner. Corners are not shared between
    // faces, and out needs the same shape beforehand because the callback writes by index.
    std::vector<std::vector<glm::vec3>> positions;
    std::vector<std::vector<glm::vec2>> uv;
    std::vector<std::vector<glm::vec4>> out;
    int calls = 0;
};

// The context is const but the mesh behind user_data is not, which lets the output callback store
// results. user_data must point to a face_mesh.
face_mesh& mesh_of(const tangent_space_context* c) { return *static_cast<face_mesh*>(c->user_data); }

// The entries are positional and must follow the member order of tangent_space_interface. Every
// corner reports the normal +z, so the test meshes have to lie in a plane of constant z.
const tangent_space_interface face_callbacks{
    [](const tangent_space_context* c) { return static_cast<int>(mesh_of(c).positions.size()); },
    [](const tangent_space_context* c, int f) { return static_cast<int>(mesh_of(c).positions[std::size_t(f)].size()); },
    [](const tangent_space_context* c, float out[3], int f, int v) {
        const auto p = mesh_of(c).positions[std::size_t(f)][std::size_t(v)];
        out[0] = p.x, out[1] = p.y, out[2] = p.z;
    },
    [](const tangent_space_context*, float out[3], int, int) { out[0] = 0, out[1] = 0, out[2] = 1; },
    [](const tangent_space_context* c, float out[2], int f, int v) {
        const auto t = mesh_of(c).uv[std::size_t(f)][std::size_t(v)];
        out[0] = t.x, out[1] = t.y;
    },
    [](const tangent_space_context* c, const float t[3], float sign, int f, int v) {
        auto& m = mesh_of(c);
        ++m.calls;
        m.out[std::size_t(f)][std::size_t(v)] = glm::vec4(t[0], t[1], t[2], sign);
    },
    nullptr,
};

TEST(MikkTSpace, QuadsAndSkippedFaces)
{
    face_mesh m;
    m.positions = {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                   {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 2, 0}},
                   {{2, 0, 0}, {3, 0, 0}, {2, 1, 0}}};
    // On the quad u = -y and v = x, giving the tangent (0, -1, 0) with a positive sign.
    m.uv = {{{0, 0}, {0, 1}, {-1, 1}, {-1, 0}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 2}}, {{0, 0}, {1, 0}, {0, 1}}};
    m.out = {std::vector<glm::vec4>(4), std::vector<glm::vec4>(5), std::vector<glm::vec4>(3)};
    tangent_space_context context{&face_callbacks, &m};
    ASSERT_TRUE(gen_tangent_space(context, 180.f));
    // One call per corner: 4 for the quad plus 3 for the triangle.
    EXPECT_EQ(m.calls, 7); // the five-vertex face gets nothing
    // u runs along -y on the quad, along +x on the triangle.
    for (const auto& t : m.out[0])
        EXPECT_EQ(t, glm::vec4(0, -1, 0, 1));
    for (const auto& t : m.out[2])
        EXPECT_EQ(t, glm::vec4(1, 0, 0, 1));

    // A mesh without faces is reported as failure.
    face_mesh none;
    tangent_space_context empty{&face_callbacks, &none};
    EXPECT_FALSE(gen_tangent_space(empty, 180.f));
    tangent_space_interface no_uv = face_callbacks;
    no_uv.get_tex_coord = nullptr;
    tangent_space_context without_uv{&no_uv, &m};
    // Clears the 7 calls of the first run, so that zero proves the refused run wrote nothing.
    m.calls = 0;
    EXPECT_FALSE(gen_tangent_space(without_uv, 180.f));
    EXPECT_EQ(m.calls, 0);
}

TEST(MikkTSpace, ThresholdSeparatesTangentsOfOneSmoothGroup)
{
    // Two triangles sharing the edge (0,0,0)-(0,1,0), mapped alike along it;
    // their u directions differ by 60 degrees.
    face_mesh m;
    m.positions = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {0, 1, 0}, {-1, 0, 0}}};
    // In the second triangle u = x and v = y - 1.732x. Keeping v constant gives the direction (1,
    // 1.732), normalized (0.5, 0.866), which is 60 degrees from the first triangle's +x.
    m.uv = {{{0, 0}, {1, 0}, {0, 1}}, {{0, 0}, {0, 1}, {-1, 1.7320508f}}};
    auto run = [&](float threshold) {
        // Fresh output for each run, so values from an earlier threshold cannot satisfy the
        // checks.
        m.out = {std::vector<glm::vec4>(3), std::vector<glm::vec4>(3)};
        tangent_space_context context{&face_callbacks, &m};
        EXPECT_TRUE(gen_tangent_space(context, threshold));
    };
    run(180.f);
    // Corner 0 is the same point in both faces. At 180 degrees the two directions are merged into
    // one lying between them, about (0.866, 0.5).
    EXPECT_EQ(m.out[0][0], m.out[1][0]);
    EXPECT_NEAR(m.out[0][0].y, 0.5f, 0.2f);
    // 60 degrees exceeds the threshold of 30, so each face keeps its own direction at the shared
    // corner.
    run(30.f);
    EXPECT_EQ(m.out[0][0], glm::vec4(1, 0, 0, 1));
    EXPECT_NEAR(m.out[1][0].x, 0.5f, 1e-5f);
    EXPECT_NEAR(m.out[1][0].y, 0.8660254f, 1e-5f);
}

} // namespace
} // namespace zvl::gltf
