/*
 * Feeds mesh assets with plain, skinned and built-in data and checks what arrives at the engine.
 * Before r.build() a mesh shows up in the resources manager; afterwards replacements appear as
 * recorded GPU calls, so many tests upload once, build and upload again. The source key tells
 * whether data is new, and it changes only when an upload succeeds. Skinned data also brings
 * animation tracks, which the mesh turns into half-float textures. The last tests cover loading by
 * path, sharing one geometry between names and the registration of names.
 */
#include "assets_test_support.hpp"
#include "thrown_text.hpp"

#include <zvl/scene/internal/assets/images/texture.hpp>
#include <zvl/scene/internal/assets/meshes/lashes_mesh.hpp>
#include <zvl/scene/internal/assets/meshes/mesh.hpp>
#include <zvl/scene/internal/assets/meshes/tracked_meshes.hpp>
#include <zvl/scene/internal/render/fxr_renderer/misc/half_float.hpp>
#include <zvl/scene/internal/render/fxr_renderer/misc/ktx_conversion.hpp>
#include <zvl/test_support/log_recorder.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace zvl;
using zvl::test::thrown_text;

// Two sub-geometries of one triangle each over four 2D vertices.
mesh_data two_parts(std::vector<std::string> names, std::string key, std::vector<index_range> ranges = {{0, 3}, {3, 3}})
{
    vertex_layout layout;
    layout.add(attribute_type::f32, 2, "attrib_pos");
    mesh_data data{vertex_data(layout, {}, 4), {}, std::move(names), std::move(key)};
    // Twelve bytes are room for six two-byte indices, as many as the two default ranges cover. The
    // values are all zero because these tests look at ranges and names, not at triangles.
    data.indices.bytes.assign(12, 0);
    data.indices.ranges = std::move(ranges);
    return data;
}

class mesh_asset : public test::assets_fixture {
protected:
    // Counts the meshes known to the engine's resources manager, which shows whether data was
    // registered anew or dropped.
    std::size_t registered_meshes() { return r.engine.get_assets_builder().get_resources_manager().meshes.size(); }
    // The manager returns the existing mesh when the name is taken, so a test that needs separate
    // meshes has to pass different names.
    std::shared_ptr<assets::mesh> make_mesh(const std::string& name = "m")
    {
        return std::dynamic_pointer_cast<assets::mesh>(manager.create_static_mesh(name));
    }
};

TEST_F(mesh_asset, same_source_key_reaches_the_engine_once)
{
    auto m = make_mesh();
    // A handle of -1 means that the engine has no geometry for this mesh yet.
    EXPECT_EQ(m->render_handle(), -1);
    m->set_data(two_parts({"a", "b"}, "k1"));
    m->set_data(two_parts({"a", "b"}, "k1"));
    EXPECT_EQ(registered_meshes(), 1u);
    EXPECT_EQ(m->get_sub_geometries(), (std::vector<std::string>{"a", "b"}));
    r.build();
    // Takes the count after the build, so the comparison below sees only later uploads. Of the two
    // calls with key k2 the second must add nothing.
    const std::size_t uploads = r.gpu->meshes.size();
    m->set_data(two_parts({"a", "b"}, "k2"));
    m->set_data(two_parts({"a", "b"}, "k2"));
    EXPECT_EQ(r.gpu->meshes.size(), uploads + 1);
}

TEST_F(mesh_asset, fresh_mesh_ignores_an_empty_key)
{
    auto m = make_mesh();
    // The data is dropped as if its key were already loaded: no handle, no registration and no
    // sub-geometry names.
    m->set_data(two_parts({"a"}, ""));
    EXPECT_EQ(m->render_handle(), -1);
    EXPECT_EQ(registered_meshes(), 0u);
    EXPECT_TRUE(m->get_sub_geometries().empty());
}

TEST_F(mesh_asset, replacement_keeps_the_mesh_order_and_swaps_ranges)
{
    auto m = make_mesh();
    m->set_data(two_parts({"a", "b"}, "k1"));
    r.build();
    r.gpu->ranges.clear();
    // The data lists "b" first, but the mesh was built as "a", "b". Ranges are matched by name, so
    // whatever refers to a sub-geometry by its position keeps its meaning.
    m->set_data(two_parts({"b", "a"}, "k2", {{0, 6}, {6, 3}}));
    EXPECT_EQ(m->get_sub_geometries(), (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(r.gpu->ranges.size(), 2u);
    EXPECT_EQ(r.gpu->ranges[0].first, 6u); // "a" now takes data's second range
    EXPECT_EQ(r.gpu->ranges[0].count, 3u);
    EXPECT_EQ(r.gpu->ranges[1].first, 0u);
    EXPECT_EQ(r.gpu->ranges[1].count, 6u);
    EXPECT_EQ(m->source_key(), "k2");
}

TEST_F(mesh_asset, replacement_with_other_names_fails_and_keeps_the_data)
{
    auto m = make_mesh();
    m->set_data(two_parts({"a", "b"}, "k1"));
    // The first case fails on the number of names. The second has the right number but lacks "a",
    // and its text names the key of the refused data.
    const std::pair<mesh_data, std::string> cases[] = {
        {two_parts({"a"}, "k2", {{0, 3}}),
         "At libs/scene/zvl/scene/internal/assets/mesh:218. Trying to dynamically update static geometry with "
         "different number of materials"},
        {two_parts({"b", "c"}, "k3"),
         "At libs/scene/zvl/scene/internal/assets/mesh:225. Can't find material \"a\" in dynamically updated "
         "static geometry k3"},
    };
    for (const auto& [data, text] : cases) {
        EXPECT_EQ(thrown_text<std::runtime_error>([&] { m->set_data(data); }), text);
        // Both checks come before anything is stored, so the mesh still answers with the old key
        // and the old names.
        EXPECT_EQ(m->source_key(), "k1");
        EXPECT_EQ(m->get_sub_geometries(), (std::vector<std::string>{"a", "b"}));
    }
}

skinned_mesh_data skinned(std::size_t vertices)
{
    skinned_mesh_data data;
    data.vertices.resize(vertices);
    // The two index lists differ in length, so the uploaded byte count tells which was chosen: 3 *
    // 2 = 6 bytes or 4 * 4 = 16 bytes.
    data.indices16 = {0, 1, 2};
    data.indices32 = {0, 1, 2, 3};
    data.sub_geometries = {{0, 3, 7}};
    data.sub_geometry_names = {"body"};
    data.bone_count = 2;
    data.bone_names = {"root", "arm"};
    return data;
}

TEST_F(mesh_asset, skinned_index_width_follows_the_vertex_count)
{
    auto m = make_mesh();
    auto first = skinned(3);
    // This upload comes before the build, so the ones in the loop are replacements that leave a
    // GPU record.
    m->upload_data("first.zskm", first);
    r.build();
    // With 65536 vertices the highest index is 65535, which still fits 16 bits. One vertex more
    // needs index 65536 and therefore the 32-bit list.
    for (auto [vertices, element_size, index_bytes] :
         {std::tuple<std::size_t, std::uint32_t, std::uint64_t>{65536, 2, 6}, {65537, 4, 16}}) {
        auto data = skinned(vertices);
        m->upload_data("m" + std::to_string(vertices) + ".zskm", data);
        ASSERT_FALSE(r.gpu->meshes.empty());
        EXPECT_EQ(r.gpu->meshes.back().element_size, element_size) << vertices;
        EXPECT_EQ(r.gpu->meshes.back().index_size, index_bytes) << vertices;
        // A vertex takes 32 bytes, so 65536 of them make 2097152.
        EXPECT_EQ(r.gpu->meshes.back().vertex_size, vertices * 32) << vertices;
        EXPECT_EQ(m->source_key(), "m" + std::to_string(vertices) + ".zskm");
    }
    EXPECT_EQ(m->bone_count(), 2u);
    EXPECT_EQ(m->bone_names(), (std::vector<std::string>{"root", "arm"}));
}

TEST_F(mesh_asset, animations_without_bones_are_refused_before_the_engine)
{
    auto m = make_mesh("rig");
    skinned_mesh_data data;
    data.vertices.resize(3);
    data.indices16 = {0, 1, 2};
    data.sub_geometries = {{0, 3, 0}};
    data.sub_geometry_names = {"body"};
    // The track claims ten frames but the data sets no bones, so a frame would have no matrices
    // and its texture no width.
    data.animations.push_back({"walk", 1000, 100, {}, 10});
    EXPECT_EQ(thrown_text<std::invalid_argument>([&] { m->upload_data("rig.zskm", data); }),
              "At libs/scene/zvl/scene/internal/assets/mesh:262. Skinned mesh rig has animations but no bones");
    // The refusal comes before registration, so no half-loaded mesh is left in the engine.
    EXPECT_EQ(m->render_handle(), -1);
    EXPECT_EQ(registered_meshes(), 0u);
}

// Matrix element k of bone b in frame f: distinct, exact in half precision.
float frame_value(std::size_t f, std::size_t b, std::size_t k)
{
    // Odd elements are negated and halved, which adds signs and fractions. Frame 9, bone 1,
    // element 11 gives 900 + 12 + 11 = 923, times -0.5 is -461.5.
    return static_cast<float>(f * 100 + b * 12 + k) * (k % 2 == 0 ? 1.f : -0.5f);
}

// Appends the matrices frame by frame and bone by bone within a frame, so bone b of frame f lies
// at index f * bones + b.
skinned_mesh_animation track(std::string name, std::uint32_t bones, std::uint32_t frames)
{
    skinned_mesh_animation t{std::move(name), 1000, 100, {}, frames};
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t b = 0; b < bones; ++b) {
            std::array<float, 12> m{};
            for (std::size_t k = 0; k < 12; ++k)
                m[k] = frame_value(f, b, k);
            t.frames.push_back(m);
        }
    return t;
}

// Adds access to the pool's record of a texture, where the stored file bytes and filters can be
// read without a build.
class animated_mesh : public mesh_asset {
protected:
    const ::zvl::fxr::texture_info& record(const assets::texture& t)
    {
        return textures().pool().get(static_cast<std::uint32_t>(t.get_texture_handle()));
    }
};

TEST_F(animated_mesh, each_track_becomes_a_half_float_texture_of_a_row_per_frame)
{
    auto m = make_mesh("rig");
    auto data = skinned(3);
    data.animations.push_back(track("walk", 2, 10));
    // The second track has another length, so a texture built from the wrong track would show in
    // its height.
    data.animations.push_back(track("jump", 2, 4));
    // A partial trailing frame (one matrix for two bones) has no row.
    data.animations.back().frames.push_back({});
    m->upload_data("rig.zskm", data);

    EXPECT_EQ(m->get_animations(), (std::vector<std::string>{"walk", "jump"}));
    const std::pair<std::uint32_t, std::size_t> shapes[] = {{0, 10}, {1, 4}};
    for (const auto& [index, rows] : shapes) {
        const auto& t = m->get_animation_texture(index);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->get_name(), "rig_anim_tex");
        // Texels hold parts of matrices. Blending neighbours would mix different rows, bones or
        // frames, so point filtering is needed.
        EXPECT_EQ(t->get_filtering_mode(), interfaces::texture_filtering_mode::point);
        // Two bones of twelve floats are 24 values, and at four values per texel that makes six
        // texels.
        EXPECT_EQ(t->get_width(), 6);
        EXPECT_EQ(t->get_height(), static_cast<std::int32_t>(rows));
        // Row f is frame f; bone b takes texels 3b..3b+2, four floats each.
        std::vector<std::uint16_t> expected;
        for (std::size_t f = 0; f < rows; ++f)
            for (std::size_t b = 0; b < 2; ++b)
                for (std::size_t k = 0; k < 12; ++k)
                    expected.push_back(float_to_half(frame_value(f, b, k)));
        const ktx_meta meta{static_cast<std::uint32_t>(interfaces::pixel_format_type::rgba16f),
                            6,
                            static_cast<std::uint32_t>(rows),
                            1,
                            1,
                            1,
                            1};
        // Compares the complete KTX file, header included. The size passed is in bytes, two for
        // each half float.
        EXPECT_EQ(record(*t).data, convert_to_ktx(meta, expected.data(), expected.size() * 2)) << index;
        EXPECT_EQ(record(*t).min_filter, 0u);
        EXPECT_EQ(record(*t).mag_filter, 0u);
    }
    EXPECT_NE(m->get_animation_texture(0), m->get_animation_texture(1));
    // The hierarchy texture exists even without a skeleton, but with width 0.
    ASSERT_NE(m->hierarchy_texture(), nullptr);
    EXPECT_EQ(m->hierarchy_texture()->get_name(), "rig_hierarchy");
    EXPECT_EQ(m->hierarchy_texture()->get_filtering_mode(), interfaces::texture_filtering_mode::point);
    EXPECT_EQ(m->hierarchy_texture()->get_width(), 0);
    // Without a skeleton the frames live on the GPU only.
    for (const auto& t : m->animations())
        EXPECT_TRUE(t.frames.empty()) << t.name;
    // The count survives although the matrices were dropped, so it cannot be derived from the size
    // of the list.
    EXPECT_EQ(m->animations()[0].frame_count, 10u);
}

TEST_F(animated_mesh, a_skeleton_keeps_the_frames_in_memory)
{
    auto m = make_mesh("rig");
    auto data = skinned(3);
    // Parents and matrices for both bones are what makes this data a skeleton; apart from them it
    // is built like the data of the test above.
    data.bone_parents = {255, 0};
    data.bone_matrices.resize(2);
    data.animations.push_back(track("walk", 2, 3));
    m->upload_data("rig.zskm", data);
    ASSERT_EQ(m->animations().size(), 1u);
    EXPECT_EQ(m->animations()[0].frames.size(), 6u);
    // Index 5 is 2 * 2 + 1, bone 1 of frame 2, whose last element is 223 * -0.5 = -111.5.
    EXPECT_EQ(m->animations()[0].frames[5][11], frame_value(2, 1, 11));
}

TEST_F(animated_mesh, later_uploads_reuse_textures_and_release_the_surplus)
{
    auto m = make_mesh("rig");
    auto three = skinned(3);
    for (const char* name : {"a", "b", "c"})
        three.animations.push_back(track(name, 2, 2));
    m->upload_data("three.zskm", three);
    // A strong pointer keeps this texture alive for the comparison below. The two after it are
    // weak, because a strong one would itself prevent the release that the test looks for.
    const std::shared_ptr<assets::texture> kept = m->get_animation_texture(0);
    const std::weak_ptr<assets::texture> surplus = m->get_animation_texture(2);
    const std::weak_ptr<assets::texture> first_hierarchy = m->hierarchy_texture();

    auto one = skinned(3);
    one.animations.push_back(track("d", 2, 5));
    m->upload_data("one.zskm", one);
    EXPECT_EQ(m->get_animation_texture(0), kept);
    // The object is the same but its content is new: the height goes from two frames to five.
    EXPECT_EQ(kept->get_height(), 5);
    EXPECT_TRUE(surplus.expired());
    // Unlike the animation textures, the hierarchy texture is replaced on a new upload and not
    // reused.
    EXPECT_TRUE(first_hierarchy.expired());
    EXPECT_THROW(m->get_animation_texture(1), std::logic_error);

    auto none = skinned(3);
    // Data without tracks leaves no animation textures, so even track 0 is now out of range.
    m->upload_data("none.zskm", none);
    EXPECT_TRUE(m->get_animations().empty());
    EXPECT_EQ(thrown_text<std::logic_error>([&] { m->get_animation_texture(0); }),
              "At libs/scene/zvl/scene/internal/assets/mesh:250. invalid animation track.: "
              "track < m_animation_textures.size()");
}

TEST_F(animated_mesh, tracks_reach_a_built_engine_as_half_floats)
{
    auto m = make_mesh("rig");
    auto first = skinned(3);
    first.animations.push_back(track("idle", 2, 1));
    // Creates the animation texture with one row before the build. The next upload then has to
    // grow it to ten rows in a running engine.
    m->upload_data("first.zskm", first);
    r.build();
    // Six texels by ten rows at eight bytes each are 480 bytes, the size of the walk track's
    // texture. It is set before the upload whose pixels are read back.
    r.gpu->texture_pixel_bytes = 6 * 10 * 8;
    auto data = skinned(3);
    data.animations.push_back(track("walk", 2, 10));
    m->upload_data("second.zskm", data);
    ASSERT_FALSE(r.gpu->textures.empty());
    const auto& write = r.gpu->textures.back();
    EXPECT_EQ(write.texture, static_cast<std::uint32_t>(m->get_animation_texture(0)->get_texture_handle()));
    EXPECT_EQ(write.width, 6u);
    EXPECT_EQ(write.height, 10u);
    std::uint16_t last = 0;
    // The last two bytes are the last element of the last bone in the last frame, -461.5, so a
    // short or shifted write would be noticed.
    std::memcpy(&last, write.pixels.data() + write.pixels.size() - 2, 2);
    EXPECT_EQ(last, float_to_half(frame_value(9, 1, 11)));
}

TEST_F(mesh_asset, upload_mesh_data_by_path)
{
    // Must exist before the first upload, or the messages counted below would be missed.
    test::log_recorder log;
    auto m = make_mesh();
    manager.upload_mesh_data(m, "$builtin$meshes/quad");
    EXPECT_EQ(m->source_key(), "$builtin$meshes/quad");
    EXPECT_EQ(m->get_sub_geometries(), std::vector<std::string>{"built_in_quad"});
    // The extension is cut off to find the generator, so quad.abc gives a quad, while the full
    // path is kept as source key.
    manager.upload_mesh_data(m, "$builtin$meshes/quad.abc");
    EXPECT_EQ(m->source_key(), "$builtin$meshes/quad.abc");
    EXPECT_EQ(log.count(severity_level::info, "asset_manager", "$builtin$meshes/quad loaded."), 1u);
    EXPECT_EQ(log.count(severity_level::info, "asset_manager", "$builtin$meshes/quad.abc loaded."), 1u);

    const std::string at = "At libs/scene/zvl/scene/internal/asset_manager:";
    // In the second case the marker is found although it is not at the start, and nine characters
    // are cut from the front: x$builtin goes and $meshes/quad is left. In the third the lone dot
    // is not taken for an extension and stays in the name.
    const std::pair<std::string, std::string> failures[] = {
        {"$builtin$meshes/nothing", at + "167. Unknown built-in mesh `meshes/nothing`"},
        {"x$builtin$meshes/quad", at + "167. Unknown built-in mesh `$meshes/quad`"},
        {"$builtin$meshes/quad.", at + "167. Unknown built-in mesh `meshes/quad.`"},
        {"x.ZSKM", at + "397. Not implemented"},
        {"x.obj", at + "397. Not implemented"},
    };
    for (const auto& [path, text] : failures) {
        // Catches by the common base class, since only the text matters here. An upload that does
        // not throw is reported and the loop goes on.
        try {
            manager.upload_mesh_data(m, path);
            ADD_FAILURE() << path;
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
        EXPECT_EQ(log.count(severity_level::info, "asset_manager", path + " loaded."), 0u) << path;
    }
    // The failed uploads leave the key of the last good one in place.
    EXPECT_EQ(m->source_key(), "$builtin$meshes/quad.abc");
}

TEST_F(mesh_asset, builtin_dynamic_meshes_and_plain_generators)
{
    // Pairs a built-in name with a test for the concrete class, since the manager returns only the
    // interface.
    const std::pair<const char*, std::function<bool(interfaces::mesh*)>> dynamic[] = {
        {"meshes/lashes", [](interfaces::mesh* m) { return dynamic_cast<assets::lashes_mesh*>(m) != nullptr; }},
        {"meshes/landmarks", [](interfaces::mesh* m) { return dynamic_cast<assets::face_lms_mesh*>(m) != nullptr; }},
        {"meshes/face_box", [](interfaces::mesh* m) { return dynamic_cast<assets::face_box_mesh*>(m) != nullptr; }},
        {"meshes/tex_nails", [](interfaces::mesh* m) { return dynamic_cast<assets::nail_mesh*>(m) != nullptr; }},
        {"meshes/body_lms", [](interfaces::mesh* m) { return dynamic_cast<assets::body_lms_mesh*>(m) != nullptr; }},
    };
    for (const auto& [name, is_kind] : dynamic) {
        const std::string mesh_name = std::string("dynamic ") + name;
        auto made = manager.create_dynamic_mesh(mesh_name, std::string("$builtin$") + name);
        ASSERT_NE(made, nullptr) << name;
        EXPECT_TRUE(is_kind(made.get())) << name;
        EXPECT_EQ(made->get_name(), mesh_name);
        EXPECT_EQ(manager.find_mesh(mesh_name), made);
        // The name decides: asking again under the same name returns the existing mesh, even
        // though the path is a different one.
        EXPECT_EQ(manager.create_dynamic_mesh(mesh_name, "$builtin$meshes/quad"), made);
    }
    // These generators have no dynamic kind. The result is null and the name stays free, so "d"
    // can be used for the four attempts in turn.
    for (const char* name : {"meshes/face", "meshes/quad", "meshes/fs_tri", "meshes/wireframe"})
        EXPECT_EQ(manager.create_dynamic_mesh("d", std::string("$builtin$") + name), nullptr) << name;
    EXPECT_EQ(manager.find_mesh("d"), nullptr);
    for (const char* name : {"meshes/fs_tri", "meshes/hand_skelet", "meshes/tex_nails", "meshes/landmarks",
                             "meshes/face_box", "meshes/body_lms", "meshes/face", "meshes/beauty", "meshes/wireframe",
                             "meshes/static_pos", "meshes/lashes", "meshes/lips_morph"}) {
        // Uses the path as mesh name, so that each generator fills a fresh mesh whose handle
        // starts at -1.
        auto m = make_mesh(name);
        manager.upload_mesh_data(m, std::string("$builtin$") + name);
        EXPECT_NE(m->render_handle(), -1) << name;
    }
}

// A mesh shown under a second name shares the engine's geometry until one
// of the two is given new data: that one gets a geometry of its own, in
// its own sub-geometry order, and the other keeps what it showed.
TEST_F(mesh_asset, a_shared_mesh_takes_its_own_geometry_on_new_data)
{
    auto source = make_mesh("m");
    source->set_data(two_parts({"a", "b"}, "k1"));
    auto shown = std::dynamic_pointer_cast<assets::mesh>(manager.create_shared_mesh("m2", source));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(manager.find_mesh("m2"), shown);
    // Repeating the call returns the mesh already made instead of a second one.
    EXPECT_EQ(manager.create_shared_mesh("m2", source), shown);
    EXPECT_EQ(shown->get_name(), "m2");
    EXPECT_EQ(shown->render_handle(), source->render_handle());
    EXPECT_EQ(shown->get_sub_geometries(), source->get_sub_geometries());
    EXPECT_EQ(shown->source_key(), "k1");
    // Two assets, but the engine holds a single geometry; they agree because they carry the same
    // handle.
    EXPECT_EQ(registered_meshes(), 1u);

    const std::int64_t first = source->render_handle();
    // The new data arrives as "b", "a", but the mesh keeps the order "a", "b" that it took over
    // from the source.
    shown->set_data(two_parts({"b", "a"}, "k2"));
    EXPECT_EQ(registered_meshes(), 2u);
    EXPECT_NE(shown->render_handle(), first);
    EXPECT_EQ(shown->get_sub_geometries(), (std::vector<std::string>{"a", "b"}));
    // The source must not notice: its handle and its key are as before, which writing into the
    // shared geometry would have broken.
    EXPECT_EQ(source->render_handle(), first);
    EXPECT_EQ(source->source_key(), "k1");

    // The source still counts as shared with its other names.
    source->set_data(two_parts({"a", "b"}, "k3"));
    // The new data for the source is registered as a third geometry and not written into the
    // first.
    EXPECT_EQ(registered_meshes(), 3u);
    EXPECT_THROW(manager.create_shared_mesh("m3", nullptr), std::invalid_argument);
}

TEST_F(mesh_asset, static_meshes_are_registered_once)
{
    auto first = manager.create_static_mesh("m");
    EXPECT_EQ(manager.create_static_mesh("m"), first);
    EXPECT_EQ(manager.find_mesh("m"), first);
    EXPECT_EQ(first->get_name(), "m");
    EXPECT_TRUE(first->get_animations().empty());
    // A null mesh is refused with an exception even when the path is valid.
    EXPECT_THROW(manager.upload_mesh_data(nullptr, "$builtin$meshes/quad"), std::invalid_argument);
}

} // namespace
