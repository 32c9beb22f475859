/*
 * Checks the reader of binary skinned mesh files against images made by the test writer, and then
 * the asset manager that loads such files by path. The reader tests build mesh data in memory,
 * serialise it, read it back and compare, or damage the bytes first and expect one fixed error
 * text. The asset tests put files into an effect folder and watch what an upload leaves in the
 * mesh, both when it succeeds and when it fails. The byte offsets in the damage cases depend on
 * the exact contents of the shared sample rig, so changing one means recomputing the other.
 */
#include "assets_test_support.hpp"
#include "thrown_text.hpp"

#include <zvl/scene/internal/assets/meshes/mesh.hpp>
#include <zvl/scene/internal/io/effect_file.hpp>
#include <zvl/scene/internal/io/skinned_mesh_file.hpp>
#include <zvl/test_support/skinned_mesh_file.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using namespace zvl;
using zvl::test::thrown_text;

// The reader puts the file name it is given into its message. The read helper and the last asset
// test both use "x.zskm", so one text serves both.
constexpr const char* k_bad = "Bad skinned mesh file: x.zskm";

skinned_mesh_data read(const std::vector<std::uint8_t>& bytes)
{
    return read_skinned_mesh(bytes.data(), bytes.size(), "x.zskm");
}

// Two bones (a root and its child), three vertices, two sub-geometries and
// two tracks of one and two frames, every byte distinct enough to show a
// misplaced field.
skinned_mesh_data rig(bool skeleton = true)
{
    // Without a skeleton the bone count stays 2 and the tracks keep their matrices; only parents,
    // bone matrices and bone names are left out.
    skinned_mesh_data data;
    data.vertices.resize(3);
    for (std::size_t i = 0; i < 3; ++i) {
        skinned_vertex& v = data.vertices[i];
        v.position[0] = 1.5f * static_cast<float>(i);
        v.position[1] = -2.f;
        v.position[2] = 0.25f;
        // Four different bytes, changing per vertex, reveal a swapped byte order or a wrong
        // stride.
        v.normal = 0x12345678u + static_cast<std::uint32_t>(i);
        v.tangent = 0x9abcdef0u;
        v.uv[0] = 65535;
        v.uv[1] = static_cast<std::uint16_t>(i);
        v.bones[0] = 0;
        v.bones[1] = 1;
        v.weights[0] = 200;
        v.weights[1] = 55;
    }
    data.indices16 = {0, 1, 2, 2, 1, 0};
    data.sub_geometries = {{0, 3, 7}, {3, 3, 9}};
    data.sub_geometry_names = {"front", "back"};
    data.bone_count = 2;
    // Two frames of two bones need four matrices. They are filled with 0 to 47 in order, so a
    // shifted or swapped matrix shows up.
    skinned_mesh_animation wave{"wave", 33'000'000, 16'500'000, {}, 2};
    for (int m = 0; m < 4; ++m) {
        std::array<float, 12> matrix{};
        for (int k = 0; k < 12; ++k)
            matrix[static_cast<std::size_t>(k)] = static_cast<float>(m * 12 + k);
        wave.frames.push_back(matrix);
    }
    data.animations.push_back(wave);
    data.animations.push_back({"still", 0, 1, {{}, {}}, 1});
    if (skeleton) {
        data.bone_parents = {0, 0};
        data.bone_matrices.assign(2, {});
        // Marks the very last matrix element, which a reader stopping short or mixing up the bones
        // would miss.
        data.bone_matrices[1][15] = 3.f;
        data.bone_names = {"Hips", "Spine"};
    }
    return data;
}

bool same_vertices(const std::vector<skinned_vertex>& a, const std::vector<skinned_vertex>& b)
{
    // Compares raw bytes, so packed fields count as well as positions. The size test comes first
    // and keeps memcmp within both arrays.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(skinned_vertex)) == 0;
}

TEST(skinned_mesh_file, round_trip_keeps_every_field)
{
    for (const bool skeleton : {true, false}) {
        const skinned_mesh_data written = rig(skeleton);
        const skinned_mesh_data got = read(test::skinned_mesh_file(written));
        EXPECT_TRUE(same_vertices(got.vertices, written.vertices));
        EXPECT_EQ(got.indices16, written.indices16);
        EXPECT_TRUE(got.indices32.empty());
        ASSERT_EQ(got.sub_geometries.size(), 2u);
        EXPECT_EQ(got.sub_geometries[1].first, 3u);
        EXPECT_EQ(got.sub_geometries[1].count, 3u);
        EXPECT_EQ(got.sub_geometries[1].reserved, 9u);
        EXPECT_EQ(got.sub_geometry_names, written.sub_geometry_names);
        EXPECT_EQ(got.bone_count, 2u);
        ASSERT_EQ(got.animations.size(), 2u);
        EXPECT_EQ(got.animations[0].name, "wave");
        EXPECT_EQ(got.animations[0].end_time, 33'000'000u);
        EXPECT_EQ(got.animations[0].frame_duration, 16'500'000u);
        EXPECT_EQ(got.animations[0].frame_count, 2u);
        EXPECT_EQ(got.animations[0].frames, written.animations[0].frames);
        EXPECT_EQ(got.animations[1].frames.size(), 2u);
        EXPECT_EQ(got.bone_parents, written.bone_parents);
        EXPECT_EQ(got.bone_matrices, written.bone_matrices);
        EXPECT_EQ(got.bone_names, written.bone_names);
    }
}

// Indices are 16-bit up to 65536 vertices, whose highest index 65535 just fits, and 32-bit from
// 65537 on, where index 65536 no longer does. Each case uses its highest index to prove the width.
TEST(skinned_mesh_file, index_width_follows_the_vertex_count)
{
    for (const std::size_t vertices : {std::size_t{65536}, std::size_t{65537}}) {
        skinned_mesh_data data;
        data.vertices.resize(vertices);
        if (vertices > 65536)
            data.indices32 = {0, 65536, 1};
        else
            data.indices16 = {0, 65535, 1};
        const skinned_mesh_data got = read(test::skinned_mesh_file(data));
        EXPECT_EQ(got.indices16, data.indices16) << vertices;
        EXPECT_EQ(got.indices32, data.indices32) << vertices;
    }
}

TEST(skinned_mesh_file, empty_tracks_and_boneless_files_have_no_frames)
{
    skinned_mesh_data no_frames = rig(false);
    // Zero frames times two bones leaves no matrices to read.
    no_frames.animations = {{"empty", 5, 1, {}, 0}};
    EXPECT_TRUE(read(test::skinned_mesh_file(no_frames)).animations[0].frames.empty());

    skinned_mesh_data no_bones = rig(false);
    no_bones.bone_count = 0;
    // With no bones, 4 and 9 frames still take no matrix data. Reading the second track correctly
    // shows that the first consumed nothing extra, and the frame count is kept although no frames
    // exist.
    no_bones.animations = {{"a", 5, 1, {}, 4}, {"b", 5, 1, {}, 9}};
    const skinned_mesh_data got = read(test::skinned_mesh_file(no_bones));
    ASSERT_EQ(got.animations.size(), 2u);
    for (const auto& track : got.animations)
        EXPECT_TRUE(track.frames.empty());
    EXPECT_EQ(got.animations[1].frame_count, 9u);
}

// A change to a valid file image that makes it bad.
struct damage {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> apply;
};

// Overwrites four bytes in little-endian order, lowest byte first; the range must already exist in
// the image.
void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(skinned_mesh_file, damaged_files_fail_with_the_file_name)
{
    // Offset of the first sub-geometry name: 24 header bytes, three 32-byte vertices, six 16-bit
    // indices and two 12-byte sub-geometries give 24 + 96 + 12 + 24 = 156. A name is a 4-byte
    // length followed by its text, so cutting at 156 + 4 + 2 leaves two letters of "front".
    const std::size_t names_at = 24 + 3 * 32 + 6 * 2 + 2 * 12;
    const damage cases[] = {
        {"one byte after the tracks", [](auto& b) { b.push_back(1); }},
        {"truncated inside a name", [](auto& b) { b.resize(names_at + 4 + 2); }},
        {"truncated inside the bone names", [](auto& b) { b.pop_back(); }},
        {"shorter than the header", [](auto& b) { b.resize(20); }},
        {"2^32 - 1 vertices",
         [](auto& b) {
             // A count this large in a 40-byte file must be refused with the usual error, not with
             // a failed allocation.
             b.assign(40, 0);
             put32(b, 0, 0xFFFFFFFFu);
         }},
        {"2^32 - 1 names", [](auto& b) { put32(b, 16, 0xFFFFFFFFu); }},
        {"2^32 - 1 tracks", [](auto& b) { put32(b, 20, 0xFFFFFFFFu); }},
        {"a name longer than the file", [&](auto& b) { put32(b, names_at, 0xFFFFFFF0u); }},
        {"index 3 of three vertices", [](auto& b) { b[24 + 3 * 32] = 3; }},
        {"sub-geometry past the indices", [](auto& b) { put32(b, 24 + 3 * 32 + 12 + 12 + 4, 4); }},
    };
    const std::vector<std::uint8_t> good = test::skinned_mesh_file(rig(false));
    const std::vector<std::uint8_t> good_skeleton = test::skinned_mesh_file(rig(true));
    for (const damage& d : cases) {
        // Only the case about bone names needs the image with a skeleton. It is picked by the
        // words "bone names" in its description, so rewording that text changes which image gets
        // damaged.
        std::vector<std::uint8_t> bytes =
            std::string(d.what).find("bone names") != std::string::npos ? good_skeleton : good;
        d.apply(bytes);
        EXPECT_EQ(thrown_text<std::runtime_error>([&] { read(bytes); }), k_bad) << d.what;
    }
    // Shows that the undamaged image reads well, so the failures above come from the damage.
    EXPECT_NO_THROW(read(good));
}

TEST(skinned_mesh_file, a_parent_after_its_bone_fails)
{
    skinned_mesh_data data = rig(false);
    data.bone_count = 3;
    // The sample tracks hold matrices for two bones per frame and would not match a count of
    // three.
    data.animations.clear();
    // Bone 2 names parent 5, which is neither before it nor among the three bones. Bone 0 names
    // itself, which the valid list below also does for the root.
    data.bone_parents = {0, 0, 5};
    data.bone_matrices.assign(3, {});
    data.bone_names = {"a", "b", "c"};
    EXPECT_EQ(thrown_text<std::runtime_error>([&] { read(test::skinned_mesh_file(data)); }), k_bad);
    data.bone_parents = {0, 0, 1};
    EXPECT_EQ(read(test::skinned_mesh_file(data)).bone_parents, data.bone_parents);
}

class skinned_mesh_asset : public test::assets_fixture {
protected:
    void write_file(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        write(effect_folder() / name, std::string(bytes.begin(), bytes.end()));
    }
};

TEST_F(skinned_mesh_asset, upload_reads_the_file_once_per_path)
{
    write_file("rig.zskm", test::skinned_mesh_file(rig()));
    auto m = std::dynamic_pointer_cast<assets::mesh>(manager.create_static_mesh("rig"));
    manager.upload_mesh_data(m, "rig.zskm");
    EXPECT_EQ(m->source_key(), "rig.zskm");
    EXPECT_EQ(m->get_sub_geometries(), (std::vector<std::string>{"front", "back"}));
    EXPECT_EQ(m->get_animations(), (std::vector<std::string>{"wave", "still"}));
    EXPECT_EQ(m->bone_names(), (std::vector<std::string>{"Hips", "Spine"}));
    EXPECT_NE(m->hierarchy_texture(), nullptr);

    // Gone from the folder: a second read would fail.
    std::filesystem::remove(effect_folder() / "rig.zskm");
    // Succeeds only if the earlier load is remembered by path and the folder is not consulted
    // again.
    EXPECT_NO_THROW(manager.upload_mesh_data(m, "rig.zskm"));
}

TEST_F(skinned_mesh_asset, names_resolve_through_the_confined_lookup)
{
    // The file does exist one level above the effect folder, so a refusal cannot come from a
    // missing file.
    write(folder.path() / "x.zskm", std::string(1, '\0'));
    auto m = std::dynamic_pointer_cast<assets::mesh>(manager.create_static_mesh("m"));
    const std::string lookup = thrown_text<std::invalid_argument>([&] { io::find_effect_file(context, "../x.zskm"); });
    // Makes sure the lookup refuses the path itself and does not just report that nothing was
    // found; the upload must then fail with the same text.
    ASSERT_EQ(lookup.find("(nothing"), std::string::npos);
    EXPECT_EQ(thrown_text<std::invalid_argument>([&] { manager.upload_mesh_data(m, "../x.zskm"); }), lookup);

    write_file("x.zskm", {1, 0, 0});
    EXPECT_EQ(thrown_text<std::runtime_error>([&] { manager.upload_mesh_data(m, "x.zskm"); }), k_bad);
    // A failed load leaves no trace: the mesh has no render handle and does not record the path as
    // its source.
    EXPECT_EQ(m->render_handle(), -1);
    EXPECT_EQ(m->source_key(), "");
}

} // namespace
