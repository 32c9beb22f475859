/*
 * Checks how the head model is decoded from four binary files, cross-checked and loaded through
 * the resource folders. The lower tests decode 16-bit units from byte vectors built by hand, and
 * the build tests start from the shipped files and spoil one of them in memory. The topology test
 * uses a tiny hand-made mesh whose result can be followed on paper. The last group loads from disk
 * through a resource manager, so each of its tests must add its folder to the manager before
 * loading.
 */
#include "zvl/recognizer/internal/features/zor/head_model.hpp"

#include <zvl/test_support/temp_folder.hpp>
#include <zvl/types/head_model_tables.hpp>
#include <zvl/utils/errors.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>

namespace {

using namespace zvl::features;
using bytes = std::vector<std::uint8_t>;

// Writes each value low byte first whatever the host's byte order, so 0x0102 becomes the bytes 02
// 01.
bytes units(std::initializer_list<std::uint16_t> values)
{
    bytes out;
    for (std::uint16_t v : values) {
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
}

// A file that cannot be opened gives an empty vector rather than an error, so a wrong path shows
// up later, as a size mismatch in the build.
bytes read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

// File names are appended to this folder as plain text, not with the path operator, so no
// separator is put between the two.
const std::filesystem::path shipped_folder = std::filesystem::path(ZVL_SOURCE_RESOURCES_DIR) / head_model_folder;

// The four leading strings are the names that a build error carries in resource_name; the
// spoiled-file test compares against them. Every call reads the files afresh, so a caller may
// damage its copy.
head_model_files shipped_files()
{
    head_model_files files{"means", "blendshapes", "edge faces", "edge vertices", {}, {}, {}, {}};
    files.means = read_file(shipped_folder.string() + means_file);
    files.blendshapes = read_file(shipped_folder.string() + blendshapes_file);
    files.edge_faces = read_file(shipped_folder.string() + edge_faces_file);
    files.edge_vertices = read_file(shipped_folder.string() + edge_vertices_file);
    return files;
}

// The index counts 16-bit units, not bytes: index 3 overwrites bytes 6 and 7. Going through the
// unsigned type keeps the two's complement pattern, so -2 is stored as FE FF. The index is not
// checked against the file's size.
void put_i16(bytes& file, std::size_t index, std::int16_t value)
{
    std::uint16_t u = static_cast<std::uint16_t>(value);
    file[2 * index] = static_cast<std::uint8_t>(u & 0xFF);
    file[2 * index + 1] = static_cast<std::uint8_t>(u >> 8);
}

TEST(head_model_units, half_floats_convert_exactly)
{
    struct row {
        std::uint16_t half;
        float expected;
    };
    // The rows sit on the edges of the format: smallest and largest subnormal, smallest normal,
    // largest finite value and the infinities. As a worked case, 0x3555 has exponent 13 and
    // mantissa 341, which gives (1 + 341/1024) * 2^-2 = 0.333251953125.
    const row rows[] = {
        {0x3C00, 1.0f},
        {0xC000, -2.0f},
        {0x0001, std::ldexp(1.0f, -24)},
        {0x03FF, std::ldexp(1023.0f, -24)},
        {0x0400, std::ldexp(1.0f, -14)},
        {0x7BFF, 65504.0f},
        {0x3555, 0.333251953125f},
        {0x7C00, std::numeric_limits<float>::infinity()},
        {0xFC00, -std::numeric_limits<float>::infinity()},
        {0x0000, 0.0f},
    };
    for (const row& r : rows)
        EXPECT_EQ(half_to_float(r.half), r.expected) << std::hex << r.half;
    // Negative zero compares equal to zero, so the sign bit has to be asked for directly.
    EXPECT_TRUE(std::signbit(half_to_float(0x8000)));
    float nan = half_to_float(0x7E01);
    // A NaN equals nothing, itself included, so its payload is compared as bits. The half's 10
    // mantissa bits land at the top of the float's 23, hence the shift by 13.
    std::uint32_t bits;
    std::memcpy(&bits, &nan, sizeof bits);
    EXPECT_TRUE(std::isnan(nan));
    EXPECT_EQ(bits & 0x7FFFFFu, 0x201u << 13) << "the mantissa is kept";
}

TEST(head_model_units, sixteen_bit_units_are_little_endian_and_ignore_an_odd_byte)
{
    // The ninth byte, 0x55, has no partner and must not produce a fifth value.
    bytes data = units({0xFFFF, 0x8000, 0x7FFF, 0x0102});
    data.push_back(0x55);
    EXPECT_EQ(int16s_to_int32s(data), (std::vector<std::int32_t>{-1, -32768, 32767, 258}));
    EXPECT_EQ(halves_to_floats(units({0x3C00, 0xC000})), (std::vector<float>{1.0f, -2.0f}));
}

TEST(head_model_build, a_remainder_of_blendshape_values_is_dropped)
{
    head_model_files files = shipped_files();
    bytes exact = files.blendshapes;
    // Ten bytes are five more half floats, far short of the 9924 values of another column. Such a
    // partial column is cut off, whereas a whole 31st column is refused in the next test.
    files.blendshapes.insert(files.blendshapes.end(), 10, 0x3C);
    head_model_set with_rest = build_head_model(files);
    files.blendshapes = exact;
    head_model_set plain = build_head_model(files);
    ASSERT_EQ(with_rest.model->blendshapes.rows(), 9924);
    ASSERT_EQ(with_rest.model->blendshapes.cols(), 30);
    EXPECT_EQ(with_rest.model->blendshapes, plain.model->blendshapes);
    EXPECT_EQ(plain.model->blendshapes_x.rows(), 3308);
    EXPECT_EQ(plain.model->blendshapes_y.cols(), 30);
}

TEST(head_model_build, files_that_do_not_fit_are_reported_by_name)
{
    struct bad_case {
        const char* what;
        std::function<void(head_model_files&)> spoil;
        const char* named;
    };
    // Valid triangle indices run from 0 to 6477 and valid vertex indices from 0 to 3307, so 6478
    // and 3308 are the first values past the end. On the low side triangles are tried with -2,
    // because -1 marks the missing neighbour of a border edge; for vertices -1 is already an
    // error. When the edge files differ in length, the edge vertices are the ones named, even
    // though the edge faces were shortened.
    const bad_case cases[] = {
        {"means one value short", [](head_model_files& f) { f.means.erase(f.means.end() - 2, f.means.end()); },
         "means"},
        {"means one value long",
         [](head_model_files& f) {
             f.means.insert(f.means.end(), {0, 0});
         },
         "means"},
        {"29 blendshapes", [](head_model_files& f) { f.blendshapes.resize(9924 * 29 * 2); }, "blendshapes"},
        {"31 blendshapes", [](head_model_files& f) { f.blendshapes.resize(9924 * 31 * 2); }, "blendshapes"},
        {"empty blendshapes", [](head_model_files& f) { f.blendshapes.clear(); }, "blendshapes"},
        {"edge files of different lengths",
         [](head_model_files& f) { f.edge_faces.erase(f.edge_faces.end() - 4, f.edge_faces.end()); }, "edge vertices"},
        {"triangle index 6478", [](head_model_files& f) { put_i16(f.edge_faces, 3, 6478); }, "edge faces"},
        {"triangle index -2", [](head_model_files& f) { put_i16(f.edge_faces, 0, -2); }, "edge faces"},
        {"vertex index 3308", [](head_model_files& f) { put_i16(f.edge_vertices, 1, 3308); }, "edge vertices"},
        {"vertex index -1", [](head_model_files& f) { put_i16(f.edge_vertices, 2, -1); }, "edge vertices"},
        // The last index of each file is read like every other.
        {"last triangle index 6478",
         [](head_model_files& f) { put_i16(f.edge_faces, f.edge_faces.size() / 2 - 1, 6478); }, "edge faces"},
        {"last triangle index -2", [](head_model_files& f) { put_i16(f.edge_faces, f.edge_faces.size() / 2 - 1, -2); },
         "edge faces"},
        {"last vertex index 3308",
         [](head_model_files& f) { put_i16(f.edge_vertices, f.edge_vertices.size() / 2 - 1, 3308); }, "edge vertices"},
        {"last vertex index -3",
         [](head_model_files& f) { put_i16(f.edge_vertices, f.edge_vertices.size() / 2 - 1, -3); }, "edge vertices"},
    };
    for (const bad_case& c : cases) {
        head_model_files files = shipped_files();
        c.spoil(files);
        // A build that succeeds is recorded as a failure and the loop goes on to the next case. An
        // exception of another type is not caught here and ends the whole test.
        try {
            build_head_model(files);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const zvl::resource_loading_error& e) {
            EXPECT_EQ(e.resource_name, c.named) << c.what;
        }
    }
}

TEST(mesh_topology, keeps_the_triangles_whose_corners_are_all_listed)
{
    // Triangles 0 and 1 share edge (1, 2); triangle 2 reaches vertex 4,
    // which no listed edge has.
    const std::vector<index_triple> triangles = {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}};
    // Both lists hold one pair per edge. Edge 0 joins vertices 0 and 1 and has triangle 0 on one
    // side only, edge 1 joins 1 and 2 between triangles 0 and 1, and edge 2 joins 2 and 3 between
    // triangles 1 and 2.
    const std::vector<std::int32_t> faces = {-1, 0, 0, 1, 1, 2};
    const std::vector<std::int32_t> vertices = {0, 1, 1, 2, 2, 3};
    mesh_topology topology(faces, vertices, triangles);
    EXPECT_EQ(topology.local_vertices, (std::vector<std::int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(topology.local_triangles, (std::vector<index_triple>{{0, 1, 2}, {1, 3, 2}}));
    // Edge 0 drops out because one side is -1, and edge 2 because triangle 2 was not kept. The
    // full edge_faces list still holds all three pairs.
    EXPECT_EQ(topology.local_edge_faces, (std::vector<index_pair>{{0, 1}}));
    EXPECT_EQ(topology.local_edge_vertices, (std::vector<index_pair>{{1, 2}}));
    EXPECT_EQ(topology.edge_faces.size(), 3u);

    // A border edge written with its triangle first and -1 second adds no
    // triangle -1.
    mesh_topology reversed({0, -1}, {0, 1}, triangles);
    // Triangle 0 goes as well: its corner 2 is not among the listed vertices 0 and 1.
    EXPECT_EQ(reversed.local_triangles.size(), 0u);
    EXPECT_TRUE(reversed.local_edge_faces.empty());
}

// A resource manager over the repository's resources folder, set up as the
// utility manager does.
class head_model_resources : public ::testing::Test {
protected:
    head_model_resources()
    {
        manager.add_url_scheme_handler("file");
        manager.add_resource_path("file:///");
    }

    // The text of the error that loading raises, or "no error".
    static std::string load_error()
    {
        // The message is returned as a copy, since the exception is gone once the handler ends.
        // Exceptions not derived from std::runtime_error pass through and fail the test.
        try {
            load_head_model_from_resources();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "no error";
    }

    // Loading takes no manager argument, yet its outcome depends on the paths added to this one.
    // GoogleTest builds a new fixture for each test, so paths added in one test are not carried
    // over by this member.
    zvl::resource_manager manager;
};

TEST_F(head_model_resources, the_shipped_model_loads_from_the_resource_folder)
{
    manager.add_resource_path("file://" + std::string(ZVL_SOURCE_RESOURCES_DIR));
    head_model_set set = load_head_model_from_resources();
    ASSERT_TRUE(set.model && set.topology);
    EXPECT_FALSE(set.camera);
    const head_model& m = *set.model;
    EXPECT_EQ(m.mean.size(), 9924);
    EXPECT_EQ(m.blendshapes.cols(), 30);
    EXPECT_EQ(m.triangles.size(), 6478u);
    EXPECT_EQ(m.triangles[0], (index_triple{1173, 1029, 1182}));
    EXPECT_EQ(m.tex_coords.size(), 3308u);
    EXPECT_EQ(m.tex_coords[0][0], 1.0f);
    EXPECT_FLOAT_EQ(m.tex_coords[0][1], 24209.0f / 65535.0f);
    EXPECT_EQ(m.landmark_vertices.size(), 68u);
    // Coordinates are interleaved as x, y, z per vertex: vertex v has its x at 3v, y at 3v + 1 and
    // z at 3v + 2. Row 5 of blendshapes_y is therefore row 16 of the full matrix.
    EXPECT_EQ(m.mean_x[3307], m.mean[3 * 3307]);
    EXPECT_EQ(m.mean_z[1654], m.mean[3 * 1654 + 2]);
    EXPECT_EQ(m.blendshapes_y(5, 7), m.blendshapes(16, 7));
    EXPECT_FALSE(set.topology->local_edge_faces.empty());
}

// Edge files whose last vertex index is 29444, in a folder beside the
// shipped means and blendshapes: every local vertex must be a vertex of the
// model, which the projection models index.
TEST_F(head_model_resources, edge_files_naming_a_vertex_beyond_the_mesh_are_refused)
{
    zvl::test::temp_folder folder;
    const std::filesystem::path model = folder.path() / head_model_folder;
    std::filesystem::create_directories(model);
    // Means and blendshapes stay as shipped, so that the edge files alone can cause the refusal.
    for (const char* name : {means_file, blendshapes_file})
        std::filesystem::copy_file(shipped_folder.string() + name, model.string() + name);
    const std::filesystem::path hostile = std::filesystem::path(ZVL_TEST_DATA_DIR) / "hostile";
    std::filesystem::copy_file(hostile / "head_model_edge_faces.bin", model.string() + edge_faces_file);
    std::filesystem::copy_file(hostile / "head_model_edge_vertices.bin", model.string() + edge_vertices_file);
    manager.add_resource_path("file://" + folder.path().string());
    const std::string error = load_error();
    // The end of the message is compared, which leaves its beginning open. The path must match the
    // text concatenation used for the copy above.
    EXPECT_TRUE(error.ends_with("Edge 1 names vertex 29444 of 3308. For: " + model.string() + edge_vertices_file))
        << error;
}

TEST_F(head_model_resources, a_missing_folder_raises_the_not_found_error)
{
    zvl::test::temp_folder empty;
    manager.add_resource_path("file://" + empty.path().string());
    std::string error = load_error();
    EXPECT_NE(error.find("Resource not found with specified URL: "), std::string::npos) << error;
}

TEST_F(head_model_resources, a_folder_without_one_of_the_files_raises_the_not_found_error)
{
    zvl::test::temp_folder folder;
    std::filesystem::create_directories(folder.path() / head_model_folder);
    // The edge vertices are left out, and the error must name that very file, not just say that
    // something was missing.
    for (const char* name : {means_file, blendshapes_file, edge_faces_file})
        std::filesystem::copy_file(shipped_folder.string() + name, (folder.path() / head_model_folder).string() + name);
    manager.add_resource_path("file://" + folder.path().string());
    std::string error = load_error();
    EXPECT_NE(error.find("Resource not found with specified URL: "), std::string::npos) << error;
    EXPECT_NE(error.find("edgetopology1.ev.i16"), std::string::npos) << error;
}

} // namespace
