#include "assets_test_support.hpp"
#include "thrown_text.hpp"

#include <zvl/scene/internal/assets/meshes/mesh.hpp>
#include <zvl/test_support/log_recorder.hpp>

#include <gtest/gtest.h>

namespace {

using namespace zvl;
using zvl::test::thrown_text;

// Two sub-geometries of one triangle each over four 2D vertices.
mesh_data two_parts(std::vector<std::string> names, std::string key, std::vector<index_range> ranges = {{0, 3}, {3, 3}})
{
    vertex_layout layout;
    layout.add(attribute_type::f32, 2, "attrib_pos");
    mesh_data data{vertex_data(layout, {}, 4), {}, std::move(names), std::move(key)};
    data.indices.bytes.assign(12, 0);
    data.indices.ranges = std::move(ranges);
    return data;
}

class mesh_asset : public test::assets_fixture {
protected:
    std::size_t registered_meshes() { return r.engine.get_assets_builder().get_resources_manager().meshes.size(); }
    std::shared_ptr<assets::mesh> make_mesh(const std::string& name = "m")
    {
        return std::dynamic_pointer_cast<assets::mesh>(manager.create_static_mesh(name));
    }
};

TEST_F(mesh_asset, same_source_key_reaches_the_engine_once)
{
    auto m = make_mesh();
    EXPECT_EQ(m->render_handle(), -1);
    m->set_data(two_parts({"a", "b"}, "k1"));
    m->set_data(two_parts({"a", "b"}, "k1"));
    EXPECT_EQ(registered_meshes(), 1u);
    EXPECT_EQ(m->get_sub_geometries(), (std::vector<std::string>{"a", "b"}));
    r.build();
    const std::size_t uploads = r.gpu->meshes.size();
    m->set_data(two_parts({"a", "b"}, "k2"));
    m->set_data(two_parts({"a", "b"}, "k2"));
    EXPECT_EQ(r.gpu->meshes.size(), uploads + 1);
}

TEST_F(mesh_asset, fresh_mesh_ignores_an_empty_key)
{
    auto m = make_mesh();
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
        EXPECT_EQ(m->source_key(), "k1");
        EXPECT_EQ(m->get_sub_geometries(), (std::vector<std::string>{"a", "b"}));
    }
}

skinned_mesh_data skinned(std::size_t vertices)
{
    skinned_mesh_data data;
    data.vertices.resize(vertices);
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
    m->upload_data("first.zskm", first);
    r.build();
    for (auto [vertices, element_size, index_bytes] :
         {std::tuple<std::size_t, std::uint32_t, std::uint64_t>{65536, 2, 6}, {65537, 4, 16}}) {
        auto data = skinned(vertices);
        m->upload_data("m" + std::to_string(vertices) + ".zskm", data);
        ASSERT_FALSE(r.gpu->meshes.empty());
        EXPECT_EQ(r.gpu->meshes.back().element_size, element_size) << vertices;
        EXPECT_EQ(r.gpu->meshes.back().index_size, index_bytes) << vertices;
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
    data.animations.push_back({"walk", 1000, 100, {}, 10});
    EXPECT_EQ(thrown_text<std::invalid_argument>([&] { m->upload_data("rig.zskm", data); }),
              "At libs/scene/zvl/scene/internal/assets/mesh:262. Skinned mesh rig has animations but no bones");
    EXPECT_EQ(m->render_handle(), -1);
    EXPECT_EQ(registered_meshes(), 0u);
}

TEST_F(mesh_asset, upload_mesh_data_by_path)
{
    test::log_recorder log;
    auto m = make_mesh();
    manager.upload_mesh_data(m, "$builtin$meshes/quad");
    EXPECT_EQ(m->source_key(), "$builtin$meshes/quad");
    EXPECT_EQ(m->get_sub_geometries(), std::vector<std::string>{"built_in_quad"});
    manager.upload_mesh_data(m, "$builtin$meshes/quad.abc");
    EXPECT_EQ(m->source_key(), "$builtin$meshes/quad.abc");
    EXPECT_EQ(log.count(severity_level::info, "asset_manager", "$builtin$meshes/quad loaded."), 1u);
    EXPECT_EQ(log.count(severity_level::info, "asset_manager", "$builtin$meshes/quad.abc loaded."), 1u);

    const std::string at = "At libs/scene/zvl/scene/internal/asset_manager/asset_manager:";
    const std::pair<std::string, std::string> failures[] = {
        {"$builtin$meshes/nothing", at + "161. Unknown built-in mesh `meshes/nothing`"},
        {"x$builtin$meshes/quad", at + "161. Unknown built-in mesh `$meshes/quad`"},
        {"$builtin$meshes/quad.", at + "161. Unknown built-in mesh `meshes/quad.`"},
        {"$builtin$meshes/face", "meshes/face is not available in this build"},
        {"x.ZSKM", at + "169. Not implemented"},
        {"x.obj", at + "169. Not implemented"},
        {"x.zskm", "skinned mesh files are not available in this build"},
    };
    for (const auto& [path, text] : failures) {
        try {
            manager.upload_mesh_data(m, path);
            ADD_FAILURE() << path;
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
        EXPECT_EQ(log.count(severity_level::info, "asset_manager", path + " loaded."), 0u) << path;
    }
    EXPECT_EQ(m->source_key(), "$builtin$meshes/quad.abc");
}

TEST_F(mesh_asset, builtin_dynamic_meshes_and_plain_generators)
{
    for (const char* name : {"meshes/lashes", "meshes/landmarks", "meshes/face_box", "meshes/tex_nails",
                             "meshes/body_lms"})
        EXPECT_EQ(thrown_text<std::runtime_error>(
                      [&] { manager.create_dynamic_mesh("d", std::string("$builtin$") + name); }),
                  std::string(name) + " is not available in this build");
    for (const char* name : {"meshes/face", "meshes/quad", "meshes/fs_tri"})
        EXPECT_EQ(manager.create_dynamic_mesh("d", std::string("$builtin$") + name), nullptr) << name;
    EXPECT_EQ(manager.find_mesh("d"), nullptr);
    for (const char* name : {"meshes/fs_tri", "meshes/hand_skelet", "meshes/tex_nails", "meshes/landmarks",
                             "meshes/face_box", "meshes/body_lms"}) {
        auto m = make_mesh(name);
        manager.upload_mesh_data(m, std::string("$builtin$") + name);
        EXPECT_NE(m->render_handle(), -1) << name;
    }
}

TEST_F(mesh_asset, static_meshes_are_registered_once)
{
    auto first = manager.create_static_mesh("m");
    EXPECT_EQ(manager.create_static_mesh("m"), first);
    EXPECT_EQ(manager.find_mesh("m"), first);
    EXPECT_EQ(first->get_name(), "m");
    EXPECT_TRUE(first->get_animations().empty());
    EXPECT_THROW(manager.upload_mesh_data(nullptr, "$builtin$meshes/quad"), std::invalid_argument);
}

} // namespace
