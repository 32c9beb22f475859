/*
 * Checks how mesh entries in a configuration turn into registered meshes and mesh components. Two
 * readers are at work: `steps` runs the entity prescan and the meshes section one at a time, while
 * the fixture's `reader` goes through whole loads. The prescan comes before the meshes section,
 * and what it registers stays in the reader, so later calls on the same `steps` see the results of
 * earlier ones. Failure cases compare the thrown text and then check that nothing was registered
 * or replaced.
 */
#include "config_test_support.hpp"
#include "gltf_load_support.hpp"

#include <zvl/interfaces/component.hpp>
#include <zvl/interfaces/mesh.hpp>
#include <zvl/scene/internal/assets/meshes/mesh.hpp>
#include <zvl/scene/internal/io/effect_file.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace zvl;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// The mesh steps of a load on their own, so that the entities they scan
// need nothing else of the configuration.
class mesh_steps_reader final : public scene_json_deserializer_1 {
public:
    using scene_json_deserializer_1::get_meshes;
    using scene_json_deserializer_1::load_mesh;
    using scene_json_deserializer_1::prescan_entity_meshes;
    using scene_json_deserializer_1::scene_json_deserializer_1;
};

class config_meshes : public test::config_fixture {
protected:
    // The model file is written first, so that "m.glb" can be found by any test body. The
    // deserialize call then hands `steps` the scene and the effect folder's address; the mesh
    // steps called later on their own depend on that state.
    config_meshes()
    {
        test::triangle_model model;
        model.add_mesh_node({-1});
        const std::vector<std::uint8_t> bytes = model.glb();
        // The iterator pair copies every byte. A binary glTF file contains zero bytes, and
        // building the string from a plain char pointer would stop at the first of them.
        write(effect_folder() / "m.glb", std::string(bytes.begin(), bytes.end()));
        // A scene and nothing else: the reader now knows the scene.
        steps.deserialize("file://" + effect_folder().string() + "/", nlohmann::json{{"scene", "s"}}, scene, queue,
                          script);
    }

    // Wraps the text as the value of "entities" and runs the prescan alone. The text must be valid
    // JSON, since a parse error would be thrown from here too. Meshes from earlier calls remain
    // registered.
    void prescan(const std::string& entities)
    {
        steps.prescan_entity_meshes(nlohmann::json{{"entities", nlohmann::json::parse(entities)}});
    }
    std::string prescan_failure(const std::string& entities)
    {
        return test::failure_text([&] { prescan(entities); });
    }
    // The inner double braces matter: a list of name and value pairs becomes a JSON object,
    // whereas a single pair of braces would give the two-element array ["meshes", ...].
    void read_meshes(const std::string& meshes)
    {
        steps.get_meshes(nlohmann::json{{"assets", {{"meshes", nlohmann::json::parse(meshes)}}}});
    }

    // Separate from the fixture's `reader`, so meshes made by the single steps show in
    // `steps.meshes()` and not in `reader.meshes()`. As a member it is constructed before the
    // constructor body that calls deserialize on it.
    mesh_steps_reader steps{{320, 240}};
};

// What a built-in generator put into a mesh: its sub-geometries and the
// path its data came from.
void expect_builtin(const std::shared_ptr<interfaces::mesh>& mesh, const std::string& sub_geometry,
                    const std::string& path)
{
    // A failed ASSERT in this helper returns from the helper only; the calling test carries on
    // with its next statement.
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->get_sub_geometries(), std::vector<std::string>{sub_geometry});
    // The source key is read from the concrete mesh class, so the interface pointer is cast first.
    // A mesh of another class gives null and is reported by the next check.
    auto concrete = std::dynamic_pointer_cast<assets::mesh>(mesh);
    ASSERT_NE(concrete, nullptr);
    EXPECT_EQ(concrete->source_key(), path);
}

// Names are built by appending: entity "e" gives mesh "e_mesh", and that mesh name gives component
// "e_mesh_mesh_instance".
TEST_F(config_meshes, an_inline_gltf_mesh_instance_registers_the_entity_mesh_and_its_component)
{
    prescan(R"({"e": {"components": {"mesh_instance": {"mesh": "m.glb", "materials": [], "use_physics": false}}}})");
    // Asserted before the at() calls below, which would throw on a missing key and hide the actual
    // cause.
    ASSERT_EQ(steps.meshes().count("e_mesh"), 1u);
    EXPECT_NE(steps.meshes().at("e_mesh"), nullptr);
    EXPECT_EQ(steps.meshes().at("e_mesh")->get_name(), "e_mesh");
    ASSERT_EQ(steps.components().count("e_mesh_mesh_instance"), 1u);
    EXPECT_NE(steps.components().at("e_mesh_mesh_instance"), nullptr);
    // The asset manager and the reader must hold the same object, not two meshes of the same name.
    EXPECT_EQ(manager.find_mesh("e_mesh"), steps.meshes().at("e_mesh"));
}

TEST_F(config_meshes, the_importer_gets_the_material_names_and_the_configurations_materials)
{
    // A glTF material without a description of its own takes that of the
    // first material name; this one lacks its "state", which the importer
    // reports.
    test::triangle_model model;
    // The index returned by add_material ties the mesh node to "skin", which makes the importer
    // look for a material description.
    model.add_mesh_node({model.add_material("skin")});
    const std::vector<std::uint8_t> bytes = model.glb();
    write(effect_folder() / "skin.glb", std::string(bytes.begin(), bytes.end()));
    write_shaders();
    const std::string entities = R"("entities": {"e": {"components": {"mesh_instance": {"mesh": "skin.glb",
                                                                       "materials": ["fallback"]}}}})";
    // This goes through the whole load, because the fallback has to come from the materials
    // section. An error about the missing "state" proves that the section's JSON reached the
    // importer.
    EXPECT_EQ(load_failure<std::logic_error>(
                  R"({"scene": "s", "assets": {"materials": {"fallback": {"path": "shaders/m"}}}, )" + entities + "}"),
              "At libs/scene/zvl/scene/internal/assets/load_gltf:243. state_iter != json_material.end()");
    // The failed load does not take back what it had registered up to then.
    EXPECT_EQ(reader.meshes().count("e_mesh"), 1u) << "the mesh was made before the materials";
}

TEST_F(config_meshes, every_entity_imports_its_own_copy_and_array_entities_are_named_by_index)
{
    prescan(R"({"b": {"components": {"mesh_instance": {"mesh": "m.glb"}}},
                "a": {"components": {"mesh_instance": {"mesh": "m.glb"}}}})");
    ASSERT_EQ(steps.meshes().count("a_mesh"), 1u);
    ASSERT_EQ(steps.meshes().count("b_mesh"), 1u);
    // Both entities name the same file, yet the pointers differ, so a change to one entity's mesh
    // does not reach the other's.
    EXPECT_NE(steps.meshes().at("a_mesh"), steps.meshes().at("b_mesh"));
    EXPECT_EQ(steps.components().count("a_mesh_mesh_instance"), 1u);
    EXPECT_EQ(steps.components().count("b_mesh_mesh_instance"), 1u);

    // Items of an array have their index as key, so the first entity is "0" and its mesh "0_mesh".
    prescan(R"([{"components": {"mesh_instance": {"mesh": "m.glb"}}}])");
    EXPECT_EQ(steps.meshes().count("0_mesh"), 1u);
}

// Covers each condition for an import: the components must form an object, the key itself must be
// "mesh_instance", and the mesh name must end in the lower-case extension. A "type" of
// "mesh_instance" under another key does not count, and entities of the wrong JSON type are passed
// over without an error.
TEST_F(config_meshes, the_prescan_loads_only_glb_and_gltf_files_of_inline_mesh_instances)
{
    // None of these is loaded here: the component readers resolve them.
    const char* skipped[] = {
        R"({"e": {"components": ["mesh_instance"]}})",
        R"({"e": {"components": "mesh_instance"}})",
        R"({"e": {"components": {"other": {"type": "mesh_instance", "mesh": "m.glb"}}}})",
        R"({"e": {"components": {"mesh_instance": {"mesh": "$builtin$meshes/quad"}}}})",
        R"({"e": {"components": {"mesh_instance": {"mesh": "m.GLB"}}}})",
        R"({"e": {"layer": "l"}})",
        R"({"e": "mesh_instance"})",
        R"(null)",
        R"("m.glb")",
    };
    for (const char* entities : skipped) {
        SCOPED_TRACE(entities);
        prescan(entities);
        // The rows share one reader, so an empty map here also shows that no earlier row left a
        // mesh behind.
        EXPECT_TRUE(steps.meshes().empty());
        EXPECT_TRUE(steps.components().empty());
    }

    // A file already registered as a mesh name is not imported again.
    read_meshes(R"({"m.glb": "$builtin$meshes/quad"})");
    prescan(R"({"e": {"components": {"mesh_instance": {"mesh": "m.glb"}}}})");
    // The lookup by name wins over the file extension: "m.glb" is now a key in the mesh map, so no
    // "e_mesh" is made.
    EXPECT_EQ(steps.meshes().count("e_mesh"), 0u);
}

TEST_F(config_meshes, malformed_inline_mesh_instances_fail_with_the_json_library_errors)
{
    // Each row pairs the value of "mesh_instance" with the end of the expected error; the JSON
    // library puts its own exception tag in front.
    const std::pair<const char*, const char*> cases[] = {
        {R"({})", "key 'mesh' not found"},
        {R"("m.glb")", "cannot use at() with string"},
        {R"({"mesh": 1})", "type must be string, but is number"},
        {R"({"mesh": "m.glb", "materials": "solid"})", "type must be array, but is string"},
        {R"({"mesh": "m.glb", "materials": ["solid", 1]})", "type must be string, but is number"},
        {R"({"mesh": "m.glb", "use_physics": 1})", "type must be boolean, but is number"},
    };
    for (const auto& [instance, message] : cases) {
        SCOPED_TRACE(instance);
        EXPECT_THAT(prescan_failure(std::string(R"({"e": {"components": {"mesh_instance": )") + instance + "}}}"),
                    EndsWith(message));
        // Holds for the rows with a good "mesh" but a bad "materials" or "use_physics" as well:
        // all the fields are checked before a mesh is registered.
        EXPECT_TRUE(steps.meshes().empty());
    }
}

TEST_F(config_meshes, meshes_section_fills_builtin_meshes_and_imports_gltf_files)
{
    load(R"({"scene": "s", "assets": {"meshes": {"q": "$builtin$meshes/quad", "t": "$builtin$meshes/fs_tri.x",
                                                 "g": "m.glb"}}})");
    expect_builtin(reader.meshes().at("q"), "built_in_quad", "$builtin$meshes/quad");
    // The name "fs_tri.x" still finds the built-in triangle, and the source key keeps the path as
    // written, ending included.
    expect_builtin(reader.meshes().at("t"), "built_in_triangle", "$builtin$meshes/fs_tri.x");
    EXPECT_EQ(manager.find_mesh("q"), reader.meshes().at("q"));
    ASSERT_EQ(reader.meshes().count("g"), 1u);
    // An imported file brings a component along. The entry's key is the mesh name, so "g" gives
    // "g_mesh_instance".
    EXPECT_EQ(reader.components().count("g_mesh_instance"), 1u);

    read_meshes(R"(["$builtin$meshes/quad"])");
    expect_builtin(steps.meshes().at("0"), "built_in_quad", "$builtin$meshes/quad");
}

TEST_F(config_meshes, a_meshes_entry_keeps_the_prescan_mesh_of_its_name)
{
    prescan(R"({"e": {"components": {"mesh_instance": {"mesh": "m.glb"}}}})");
    const auto imported = steps.meshes().at("e_mesh");
    // The name "e_mesh" is taken by the prescan, so this entry must leave the registered mesh
    // alone instead of importing the file again.
    read_meshes(R"({"e_mesh": "m.glb"})");
    EXPECT_EQ(steps.meshes().at("e_mesh"), imported);

    // The asset manager hands out the imported mesh, whose geometry keeps
    // its own sub-geometries.
    EXPECT_THAT(test::thrown_text<std::runtime_error>([&] { read_meshes(R"({"e_mesh": "$builtin$meshes/quad"})"); }),
                EndsWith("Can't find material \"default_0\" in dynamically updated static geometry "
                         "$builtin$meshes/quad"));
    EXPECT_EQ(steps.meshes().at("e_mesh"), imported);
}

TEST(config_meshes_failures, meshes_that_cannot_be_loaded_fail_the_load)
{
    const std::pair<const char*, const char*> cases[] = {
        // Upper-case extensions are no glTF files; the asset manager reads
        // no other mesh files.
        {R"({"x": "m.GLB"})", "At libs/scene/zvl/scene/internal/asset_manager:397. Not implemented"},
        {R"({"x": "$builtin$meshes/teapot"})",
         "At libs/scene/zvl/scene/internal/asset_manager:167. Unknown built-in mesh `meshes/teapot`"},
        {R"({"x": 3})", "type must be string, but is number"},
        {R"({"x": "missing.glb"})", "Resource not found with specified URL: \"missing.glb\""},
    };
    for (const auto& [meshes, message] : cases) {
        SCOPED_TRACE(meshes);
        // A new fixture for each row keeps the meshes and scene state of one failed load out of
        // the next.
        test::config_case f;
        EXPECT_THAT(f.load_failure(std::string(R"({"scene": "s", "assets": {"meshes": )") + meshes + "}}"),
                    HasSubstr(message));
    }
}

TEST_F(config_meshes, mesh_files_outside_the_effect_fail_with_the_lookups_error)
{
    // The expected text is taken from the lookup itself, so the test checks that both load paths
    // pass the error on unchanged without spelling out its wording.
    const std::string refused =
        test::thrown_text<std::invalid_argument>([&] { io::find_effect_file(context, "../../x.glb"); });
    // Without this check, a lookup that throws nothing would give a placeholder that the load
    // failures below could be compared with.
    ASSERT_NE(refused, "(nothing thrown)");
    // The first load reaches the lookup through the entity prescan, the second through the meshes
    // section.
    EXPECT_EQ(load_failure<std::invalid_argument>(
                  R"({"scene": "s", "entities": {"e": {"components": {"mesh_instance": {"mesh": "../../x.glb"}}}}})"),
              refused);
    EXPECT_EQ(load_failure<std::invalid_argument>(R"({"scene": "s", "assets": {"meshes": {"x": "../../x.glb"}}})"),
              refused);
    EXPECT_TRUE(reader.meshes().empty());
}

} // namespace
