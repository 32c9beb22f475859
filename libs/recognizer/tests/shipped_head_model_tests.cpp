// Facts about the shipped head model that the tracker, the corrections and
// the scene rely on, checked on the files of the resources folder.

#include "zvl/recognizer/internal/features/zor/head_model.hpp"

#include <zvl/types/head_model_tables.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace {

using namespace zvl::features;
using bytes = std::vector<std::uint8_t>;

// A path that cannot be opened gives an empty vector, not an error: the stream iterators are at
// their end from the start. A resource that is not there therefore reaches build_head_model as
// zero bytes.
bytes read_file(const std::string& path)
{
    // Binary mode keeps the bytes as stored, where a text stream may translate line ends on some
    // platforms and shift everything after them.
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

// The model is built once for the suite and shared by its tests, which only read it. No test may
// change the set, or later ones would see the change.
class shipped_head_model : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string folder = std::string(ZVL_SOURCE_RESOURCES_DIR) + "/" + head_model_folder;
        head_model_files files{"means", "blendshapes", "edge faces", "edge vertices", {}, {}, {}, {}};
        files.means = read_file(folder + means_file);
        files.blendshapes = read_file(folder + blendshapes_file);
        files.edge_faces = read_file(folder + edge_faces_file);
        files.edge_vertices = read_file(folder + edge_vertices_file);
        // The set lives on the heap behind a static pointer because the suite hooks are static: it
        // exists from before the first test until TearDownTestSuite deletes it.
        set = new head_model_set(build_head_model(files));
    }
    static void TearDownTestSuite() { delete set; }

    static const head_model& model() { return *set->model; }
    // Coordinates are stored flat as x, y, z per vertex, so vertex 1622 on axis 1 reads element 3
    // * 1622 + 1 = 4867.
    static float mean(int vertex, int axis) { return model().mean[3 * vertex + axis]; }
    // Same flat layout as mean(), but read from the compiled-in table and not from the loaded
    // files. The tests below locate features of the face with it.
    static float base(int vertex, int axis) { return base_shape[static_cast<std::size_t>(3 * vertex + axis)]; }

    static head_model_set* set;
};

head_model_set* shipped_head_model::set = nullptr;

TEST_F(shipped_head_model, mean_shape_holds_the_stated_rest_values)
{
    EXPECT_NEAR(mean(1654, 2), 96.408806f, 1e-4f);
    EXPECT_NEAR(mean(1622, 1), -85.17547f, 0.01f);
    EXPECT_NEAR(mean(1622, 2), 93.484f, 1e-3f);
    // Compared exactly, unlike its neighbours: x = 0 is the mirror plane, and the blendshape test
    // recognises midline vertices by an exact zero.
    EXPECT_EQ(mean(1622, 0), 0.0f);
    // This ties the files to the table: later tests pick regions by base() and then look at the
    // loaded blendshapes there, which makes sense only while both shapes agree. ASSERT stops at
    // the first of the 9924 values that differs.
    for (int v = 0; v < 3308; ++v)
        for (int a = 0; a < 3; ++a)
            ASSERT_NEAR(mean(v, a), base(v, a), 0.01f) << "the mean is the base shape up to rounding";
}

TEST_F(shipped_head_model, blendshapes_are_smooth_and_mirror_consistent)
{
    const Eigen::MatrixXf& b = model().blendshapes;
    ASSERT_EQ(b.cols(), 30);
    // Each column is one blendshape. The bounds demand that it moves some vertex by more than 0.5
    // along an axis and none by 12 or more, so an empty or wrongly scaled column fails.
    for (Eigen::Index k = 0; k < b.cols(); ++k) {
        EXPECT_GT(b.col(k).cwiseAbs().maxCoeff(), 0.5f) << k;
        EXPECT_LT(b.col(k).cwiseAbs().maxCoeff(), 12.0f) << k;
        // Symmetric: (dx, dy, dz) at k mirrors to (-dx, dy, dz) at 3307 - k;
        // antisymmetric: to (dx, -dy, -dz).
        float sym = 0, anti = 0;
        for (int v = 0; v < 3308; ++v) {
            // A vertex on the mirror plane is its own mirror image, but 3307 is odd, so 3307 - v
            // never gives v itself. The index pairing does not describe such vertices and they are
            // left out.
            if (base(v, 0) == 0.0f)
                continue;
            int m = 3307 - v;
            Eigen::Vector3f d = b.col(k).segment<3>(3 * v), e = b.col(k).segment<3>(3 * m);
            // Both hypotheses are measured over the whole column and the worst deviation of each
            // is kept. With d = (1, 2, 3) and e = (-1, 2, 3), sym stays 0 while anti becomes 6,
            // from -3 - 3 on the z axis.
            sym = std::max(sym, (Eigen::Vector3f(-d.x(), d.y(), d.z()) - e).cwiseAbs().maxCoeff());
            anti = std::max(anti, (Eigen::Vector3f(d.x(), -d.y(), -d.z()) - e).cwiseAbs().maxCoeff());
        }
        // One hypothesis must hold for every compared vertex without rounding error. A column that
        // is symmetric in one place and antisymmetric in another raises both maxima and fails.
        EXPECT_EQ(std::min(sym, anti), 0.0f) << "blendshape " << k;
    }
    // Smooth: the two ends of a mesh edge never move apart by much, except
    // across the closed mouth and eyes, which open and close.
    auto in_mouth = [](int v) {
        // Taking |x| lets one box and one ellipse serve both halves of the face. The ellipse is
        // centred on (35, 29.5): the point (35, 33) gives (3.5 / 6.5)^2 = 0.29 and is inside, (35,
        // 37) gives 1.33 and is outside.
        float x = std::abs(base(v, 0)), y = base(v, 1);
        bool mouth = x < 30.0f && y < -43.5f && y > -49.0f;
        bool eye = std::pow((x - 35.0f) / 16.5f, 2.0f) + std::pow((y - 29.5f) / 6.5f, 2.0f) < 1.0f;
        return mouth || eye;
    };
    float largest = 0;
    for (const index_triple& t : model().triangles)
        for (int c = 0; c < 3; ++c) {
            // The wrap by % 3 makes the corner pairs 0-1, 1-2 and 2-0. An edge shared by two
            // triangles is simply measured twice, which does not alter the maximum.
            int a = t[static_cast<std::size_t>(c)], d = t[static_cast<std::size_t>((c + 1) % 3)];
            // Both ends have to lie in the region. An edge that leaves it is still held to the
            // limit.
            if (in_mouth(a) && in_mouth(d))
                continue;
            // Each block is 3 rows by 30 columns, so one subtraction compares the two ends on all
            // axes and in all blendshapes at once.
            largest = std::max(largest, (b.middleRows(3 * a, 3) - b.middleRows(3 * d, 3)).cwiseAbs().maxCoeff());
        }
    EXPECT_LT(largest, 5.0f);
}

TEST_F(shipped_head_model, edge_files_list_mesh_edges_with_their_triangles)
{
    const mesh_topology& topo = *set->topology;
    ASSERT_EQ(topo.edge_faces.size(), topo.edge_vertices.size());
    ASSERT_FALSE(topo.edge_faces.empty());
    const auto& tris = model().triangles;
    // Tells whether triangle t holds both vertices, in whatever order. The winding of the edge is
    // not checked.
    auto has_edge = [&](int t, int a, int b) {
        const index_triple& tri = tris[static_cast<std::size_t>(t)];
        auto in = [&](int v) { return tri[0] == v || tri[1] == v || tri[2] == v; };
        return in(a) && in(b);
    };
    for (std::size_t i = 0; i < topo.edge_faces.size(); ++i) {
        auto [f0, f1] = topo.edge_faces[i];
        auto [a, b] = topo.edge_vertices[i];
        // f1 has to be a real triangle, and this is checked before it is used as an index. f0 may
        // be negative, and then the edge is checked against f1 alone.
        ASSERT_GE(f1, 0);
        ASSERT_TRUE(has_edge(f1, a, b)) << i;
        if (f0 >= 0) {
            ASSERT_TRUE(has_edge(f0, a, b)) << i;
        }
    }
    // The sub-mesh covers the jaw line, where the outline runs.
    std::set<std::int32_t> local(topo.local_vertices.begin(), topo.local_vertices.end());
    // Landmarks 0 to 16 are the jaw line. Their vertex ids refer to the full mesh, so
    // local_vertices must hold full-mesh ids too for the lookup to work.
    for (int landmark = 0; landmark <= 16; ++landmark)
        EXPECT_TRUE(local.contains(landmark_vertex_ids[static_cast<std::size_t>(landmark)])) << landmark;
    EXPECT_GT(topo.local_edge_faces.size(), 1000u);
}

// The eyelid, lip and brow vertex lists that the contour corrections use sit
// on the matching features of the mesh.
TEST_F(shipped_head_model, correction_vertex_lists_lie_on_their_features)
{
    using ids = std::vector<int>;
    // The upper lid runs from corner 2932 to corner 2305 and the lower lid runs back, so both
    // lists contain both corners. The lid comparison below needs u != l for that reason: a corner
    // is not above itself.
    const ids upper_a = {2932, 2909, 2893, 2870, 2837, 2795, 2764, 2710,
                         2655, 2596, 2539, 2460, 2397, 2352, 2318, 2305};
    const ids lower_a = {2305, 2309, 2330, 2351, 2375, 2418, 2524, 2635, 2748, 2831, 2889, 2917, 2927, 2932};
    // Each pair of lip lists forms a loop as well: outer from 762 to 2545 and back, inner from 792
    // to 2515 and back. The order counts, as neighbours in a list are taken as neighbours on the
    // lip.
    const ids outer_upper = {762,  759,  785,  844,  913,  1001, 1114, 1243, 1324, 1379, 1465, 1545, 1649,
                             1762, 1842, 1928, 1983, 2064, 2193, 2306, 2394, 2463, 2522, 2548, 2545};
    const ids outer_lower = {2545, 2501, 2443, 2358, 2259, 2159, 2056, 1949, 1821, 1735, 1631,
                             1572, 1486, 1358, 1251, 1148, 1048, 949,  864,  806,  762};
    const ids inner_upper = {792,  829,  886,  978,  1103, 1212, 1313, 1413, 1511, 1587, 1642,
                             1720, 1796, 1894, 1994, 2095, 2204, 2329, 2421, 2478, 2515};
    const ids inner_lower = {2515, 2482, 2428, 2337, 2210, 2094, 1991, 1891, 1792, 1715, 1639,
                             1592, 1515, 1416, 1316, 1213, 1097, 970,  879,  825,  792};
    // Corners of each eye, and every upper-lid vertex above the lower lid.
    EXPECT_LT(base(2932, 0), base(2305, 0));
    // Together with the check before it, this puts the whole eye on the negative x side, with 2932
    // as the corner farther from the midline.
    EXPECT_LT(base(2305, 0), 0.0f);
    for (int u : upper_a)
        for (int l : lower_a)
            if (std::abs(base(u, 0) - base(l, 0)) < 2.0f && u != l) {
                // Only pairs less than 2 apart in x are compared, since the lids curve and height
                // means little between vertices far apart sideways.
                EXPECT_GT(base(u, 1), base(l, 1)) << u << " over " << l;
            }
    // Lip lines in order from top to bottom at the middle of the mouth.
    EXPECT_GT(base(outer_upper[12], 1), base(inner_upper[10], 1));
    // The indices are the middles of the lists: 12 of 25 entries for the outer upper line, 10 of
    // 21 for the other three.
    EXPECT_GT(base(inner_upper[10], 1), base(inner_lower[10], 1));
    EXPECT_GT(base(inner_lower[10], 1), base(outer_lower[10], 1));
    for (const ids* line : {&outer_upper, &outer_lower, &inner_upper, &inner_lower})
        for (std::size_t i = 1; i < line->size(); ++i) {
            float dx = base((*line)[i], 0) - base((*line)[i - 1], 0);
            float dy = base((*line)[i], 1) - base((*line)[i - 1], 1);
            // A mistyped or swapped id would show as a jump between neighbours. The distance
            // leaves out depth.
            EXPECT_LT(std::hypot(dx, dy), 6.0f) << "lip vertices " << (*line)[i - 1] << ", " << (*line)[i];
        }
    // Followers of the lid stand at their stated offset from their leader.
    struct follower {
        int vertex, leader;
        float dx, dy;
    };
    for (follower f : {follower{2947, 2932, -0.7f, 0.18f}, {2315, 2330, 0.19f, -0.41f}, {2447, 2460, 0.46f, 0.32f}}) {
        // The offsets are stated to two decimals, so the tolerance is just above one unit of the
        // last one. The leaders 2932, 2330 and 2460 are themselves members of the lid lists.
        EXPECT_NEAR(base(f.vertex, 0) - base(f.leader, 0), f.dx, 0.011f) << f.vertex;
        EXPECT_NEAR(base(f.vertex, 1) - base(f.leader, 1), f.dy, 0.011f) << f.vertex;
    }
    // Brow points: barycentric points near the brow landmarks 17..21.
    const std::vector<std::array<int, 3>> brow_even = {{3108, 3071, 3118}, {3014, 3071, 3009}, {2916, 3009, 2907},
                                                       {2907, 2908, 2799}, {2716, 2703, 2799}, {2488, 2453, 2594},
                                                       {2135, 2046, 2258}};
    for (const auto& t : brow_even) {
        // Equal weights of one third put the point at the centroid of its three vertices, which
        // need not form a triangle of the mesh.
        float x = (base(t[0], 0) + base(t[1], 0) + base(t[2], 0)) / 3;
        float y = (base(t[0], 1) + base(t[1], 1) + base(t[2], 1)) / 3;
        float nearest = 1e9f;
        for (int landmark = 17; landmark <= 21; ++landmark) {
            int v = landmark_vertex_ids[static_cast<std::size_t>(landmark)];
            nearest = std::min(nearest, std::hypot(x - base(v, 0), y - base(v, 1)));
        }
        // It is enough to be near one of the five landmarks, because the points are spread along
        // the brow.
        EXPECT_LT(nearest, 8.0f) << t[0];
    }
}

} // namespace
