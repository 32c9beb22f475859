/*
 * Reads scene configurations with "components" and "entities" sections and checks which components
 * are built, under which names they are registered and which entities carry them. A component can
 * be declared at the root and listed by name, or written inline in an entity; both end up in the
 * shared registry, objects.m_components. The mesh instance tests go further: they look up a
 * registered mesh, load one from a file or import a model, then pair materials with its parts.
 * Failure tests compare the whole message and then check what the registry still holds.
 */
#include "config_objects_support.hpp"
#include "gltf_load_support.hpp"

#include <zvl/interfaces/body_tracker.hpp>
#include <zvl/interfaces/material.hpp>
#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/interfaces/transformation_3d.hpp>
#include <zvl/scene/internal/animation/pma_braces.hpp>
#include <zvl/scene/internal/components/mesh_instance.hpp>
#include <zvl/test_support/log_recorder.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace zvl;
using interfaces::component_type;
using ::testing::EndsWith;

// Messages are compared whole in this file, so both this text and the number that follows it have
// to match exactly.
constexpr const char* k_prefix = "At libs/scene/zvl/scene/internal/scene_json_deserializer_1:";
// A complete state block, shared by the generated materials because these tests tell materials
// apart by name alone.
constexpr const char* k_state =
    R"({"blend": "off", "zwrite": false, "ztest": false, "colorwrite": true, "backfaces": true})";

// Builds a "materials" section from the names and puts rest after "assets". A comma is always
// written before rest, so it must hold at least one member and must not start with a comma itself.
// The shader path is the same for all names, and its files have to be written before the text is
// read.
std::string with_materials(const std::vector<std::string>& names, const std::string& rest)
{
    std::string materials;
    for (const auto& name : names)
        materials +=
            (materials.empty() ? "\"" : ", \"") + name + R"(": {"path": "shaders/m", "state": )" + k_state + "}";
    return R"({"scene": "s", "assets": {"materials": {)" + materials + "}}, " + rest + "}";
}

// Gives the tests shader files for with_materials and a short way to the mesh instance an entity
// carries.
class config_components : public test::config_objects_fixture {
protected:
    void SetUp() override { write_shaders("shaders/m"); }

    // Returns null when the entity carries no mesh instance, so a test can assert on it; calling
    // the conversion on a null component would crash instead.
    std::shared_ptr<interfaces::mesh_instance> instance_of(const std::string& entity_name) const
    {
        auto carried = entity(entity_name)->get_component(component_type::mesh_instance);
        return carried ? carried->as_mesh_instance() : nullptr;
    }
};

TEST_F(config_components, named_components_are_built_registered_and_attached_by_the_entities_that_list_them)
{
    // Entities refer to components by name, through a list or a single string. The last component
    // has no "type" and is recognised by its name, which is why it must be spelled exactly like
    // the type word.
    read(R"({"scene": "s",
             "components": {
                 "move": {"type": "transformation_3d", "rotation": [0.5, 0, 0], "scale": [2, 3, 4, 99],
                          "translation": [1, 2, 3]},
                 "body": {"type": "body_tracker", "tracking_type": "landmarks", "body_index": 2},
                 "other": {"type": "body_tracker", "tracking_type": "skeleton", "body_index": 0},
                 "body_tracker": {"tracking_type": "x", "body_index": 1}},
             "entities": {"e": {"components": ["move", "body"]}, "f": {"components": "other"}}})");

    auto move = component("move")->as_transformation();
    EXPECT_EQ(move->get_rotation(), (interfaces::vec3{0.5f, 0.f, 0.f}));
    EXPECT_EQ(move->get_scale(), (interfaces::vec3{2.f, 3.f, 4.f})) << "numbers after the third are ignored";
    EXPECT_EQ(move->get_translation(), (interfaces::vec3{1.f, 2.f, 3.f}));
    EXPECT_EQ(component("body")->as_body_tracker()->get_body_index(), 2);
    // Both "landmarks" and the unknown word "skeleton" give 0 because the default is also 0; the
    // unknown word is not reported as an error.
    EXPECT_EQ(component("body")->as_body_tracker()->get_tracking_type(), 0);
    EXPECT_EQ(component("other")->as_body_tracker()->get_tracking_type(), 0) << "another word keeps the default";
    EXPECT_EQ(component("body_tracker")->get_component_type(), component_type::body_tracker)
        << "without \"type\" the name is the type word";

    // An entity is asked by component type, not by name, and returns the registered object itself
    // rather than a copy.
    EXPECT_EQ(entity("e")->get_component(component_type::transformation), component("move"));
    EXPECT_EQ(entity("e")->get_component(component_type::body_tracker), component("body"));
    EXPECT_EQ(entity("f")->get_component(component_type::body_tracker), component("other"))
        << "one string lists one component";
    // Listing a component in an entity registers nothing new: the four entries are the four
    // declared at the root, including the one no entity uses.
    EXPECT_EQ(objects.m_components.size(), 4u);
}

TEST_F(config_components, array_elements_are_named_by_index_and_inline_names_keep_the_first_entity)
{
    // The array gives the names "0" and "1". Both entities use the member name "body_tracker",
    // which serves as the type word and as the registered name, so their trackers compete for one
    // entry in the registry.
    read(R"({"scene": "s",
             "components": [{"type": "body_tracker", "tracking_type": "landmarks", "body_index": 5},
                            {"type": "transformation_3d", "rotation": [0, 0, 0], "scale": [1, 1, 1],
                             "translation": [0, 0, 7]}],
             "entities": {
                 "a": {"components": {"body_tracker": {"tracking_type": "landmarks", "body_index": 1}}},
                 "b": {"components": {"body_tracker": {"tracking_type": "landmarks", "body_index": 2}}}}})");
    EXPECT_EQ(component("0")->as_body_tracker()->get_body_index(), 5);
    EXPECT_EQ(component("1")->as_transformation()->get_translation(), (interfaces::vec3{0.f, 0.f, 7.f}));

    auto a_tracker = entity("a")->get_component(component_type::body_tracker);
    auto b_tracker = entity("b")->get_component(component_type::body_tracker);
    ASSERT_NE(a_tracker, nullptr);
    ASSERT_NE(b_tracker, nullptr);
    // The clash affects the registry alone. Entity "b" still gets a tracker of its own with index
    // 2, which can be reached through the entity but not by name.
    EXPECT_NE(a_tracker, b_tracker);
    EXPECT_EQ(b_tracker->as_body_tracker()->get_body_index(), 2);
    EXPECT_EQ(component("body_tracker"), a_tracker) << "the first registration stays";
}

TEST_F(config_components, components_read_before_a_failure_stay_registered_and_the_failing_one_is_not)
{
    // The JSON library keeps object members sorted, so the order of reading is "a", "b_short", "c"
    // although the text starts with "b_short". The failure on the second one stops the section,
    // which leaves "a" registered and "c" unread.
    const std::string failure = read_failure(R"({"scene": "s", "components": {
        "b_short": {"type": "transformation_3d", "rotation": [0, 0, 0], "scale": [1, 1], "translation": [0, 0, 0]},
        "a": {"type": "body_tracker", "tracking_type": "landmarks", "body_index": 1},
        "c": {"type": "body_tracker", "tracking_type": "landmarks", "body_index": 1}}})");
    EXPECT_EQ(failure,
              std::string(k_prefix) + "1388. scale of transformation_3d b_short needs three numbers, it has 2");
    EXPECT_EQ(objects.m_components.count("a"), 1u) << "members are read in key order";
    EXPECT_EQ(objects.m_components.count("b_short"), 0u);
    EXPECT_EQ(objects.m_components.count("c"), 0u);
}

TEST(config_components_failures, malformed_components_fail_naming_the_item)
{
    // Without "type" the name is tried as the type word, so an array item reports "0". Checks run
    // in a fixed order: a hand tracker with the odd word "ring" gets past the tracking type and
    // fails on the missing hand. A face tracker at the root is refused because its face takes the
    // name of an entity. A model file is imported just for an inline member called
    // "mesh_instance", so the same object under the name "0" fails, and an entity's array may list
    // names but not objects.
    const std::pair<const char*, std::string> cases[] = {
        {R"("components": [{"tracking_type": "ring"}])", std::string(k_prefix) + "1371. invalid component type: 0"},
        {R"("components": "x")", std::string(k_prefix) + "1371. invalid component type: "},
        {R"("components": {"c": {"type": "Transformation_3d"}})",
         std::string(k_prefix) + "1371. invalid component type: Transformation_3d"},
        {R"("components": {"h": {"type": "hand_tracker"}})",
         std::string(k_prefix) +
             "1332. Unspecified tracking_type in hand_tracker h: tracker_type != component.value().end()"},
        {R"("components": {"h": {"type": "hand_tracker", "tracking_type": "ring"}})",
         std::string(k_prefix) + "1345. Unspecified hand in hand_tracker h: hand_it != component.value().end()"},
        {R"("components": {"b": {"type": "body_tracker", "body_index": 0}})",
         std::string(k_prefix) +
             "1357. Unspecified tracking_type in body_tracker b: tracker_type != component.value().end()"},
        {R"("components": {"b": {"type": "body_tracker", "tracking_type": "landmarks"}})",
         std::string(k_prefix) + "1359. Unspecified index in body_tracker b: index_it != component.value().end()"},
        {R"("components": {"b": {"type": "body_tracker", "tracking_type": "landmarks", "body_index": -1}})",
         std::string(k_prefix) + "66. body_index out of range in b"},
        {R"("components": {"t": {"type": "transformation_3d", "rotation": [0, 0, 0], "translation": [0, 0, 0]}})",
         "[json.exception.out_of_range.403] key 'scale' not found"},
        {R"("components": {"t": {"type": "transformation_3d", "rotation": [], "scale": [1, 1, 1],
                                  "translation": [0, 0, 0]}})",
         std::string(k_prefix) + "1388. rotation of transformation_3d t needs three numbers, it has 0"},
        {R"("components": {"t": {"type": "transformation_3d", "rotation": [0, 0, "0"], "scale": [1, 1, 1],
                                  "translation": [0, 0, 0]}})",
         "[json.exception.type_error.302] type must be number, but is string"},
        {R"("components": {"f": {"type": "face_tracker"}})",
         std::string(k_prefix) + "1287. Unspecified face in face tracker f: face_it != component.value().end()"},
        {R"("components": {"f": {"type": "face_tracker", "face": {"index": 0}}})",
         std::string(k_prefix) +
             "1293. face tracker f declares its face outside an entity: the face takes the entity's name"},
        {R"("entities": {"e": {"components": {"face_tracker": {"face": {"index": -2}}}}})",
         std::string(k_prefix) + "66. index out of range in face_tracker"},
        {R"("components": {"f": {"type": "face_tracker", "face": 3}})",
         "[json.exception.type_error.302] type must be string, but is number"},
        {R"("entities": {"e": {"components": {"face_morphing": {"type": "face_morphing"}}}})",
         std::string(k_prefix) +
             "1289. Unspecified morph in face morphing face_morphing: morph_it != component.value().end()"},
        {R"("components": {"m": {"type": "mesh_instance", "mesh": "x"}})",
         std::string(k_prefix) + "1100. No entity for mesh `x`"},
        {R"("components": {"m": {"type": "mesh_instance"}})", "[json.exception.out_of_range.403] key 'mesh' not found"},
        {R"("entities": {"e": {"components": [{"type": "mesh_instance", "mesh": "m.glb"}]}})",
         "[json.exception.type_error.302] type must be string, but is object"},
        {R"("entities": {"e": {"components": {"0": {"type": "mesh_instance", "mesh": "m.glb"}}}})",
         std::string(k_prefix) +
             "1087. mesh instance 0 of entity e names the model `m.glb`, which only an inline \"mesh_instance\" "
             "member imports"},
    };
    for (const auto& [sections, expected] : cases) {
        SCOPED_TRACE(sections);
        // A fresh case for each row keeps the registry check below about this row alone.
        test::config_objects_case f;
        EXPECT_EQ(f.read_failure(std::string(R"({"scene": "s", )") + sections + "}"), expected);
        // A component enters the registry after its keys were accepted, so these single-component
        // configurations leave it empty.
        EXPECT_TRUE(f.objects.m_components.empty());
    }
}

TEST_F(config_components, a_root_level_model_reference_makes_nothing)
{
    // At the root a mesh that names a model file is passed over without a failure, even though no
    // such file is written here. Compare the mesh "x" in the table above, which is not a model
    // file name and fails the look-up.
    read(R"({"scene": "s", "components": {"m": {"type": "mesh_instance", "mesh": "model.gltf"}}})");
    EXPECT_TRUE(objects.m_components.empty());
}

TEST_F(config_components, mesh_instances_show_a_registered_mesh_with_materials_paired_by_position)
{
    auto tri = register_builtin_mesh("tri", "meshes/fs_tri");
    // The expectations below rest on the mesh having exactly one sub-geometry; with a second one,
    // the name "missing" would be looked up and the read would fail.
    ASSERT_EQ(tri->get_sub_geometries().size(), 1u);
    // Material number i goes to sub-geometry number i. Entity "a" writes its instance inline, "b"
    // passes an empty material name, and "c" takes the instance from the root, whose second name
    // has no sub-geometry to go with.
    read(with_materials({"red", "blue"}, R"(
        "components": {"root_tri": {"type": "mesh_instance", "mesh": "tri", "materials": ["blue", "missing"]}},
        "entities": {"a": {"components": {"mesh_instance": {"mesh": "tri", "materials": ["red"]}}},
                     "b": {"components": {"mesh_instance": {"mesh": "tri", "materials": [""]}}},
                     "c": {"components": ["root_tri"]}})"));

    const std::string sub_geometry = tri->get_sub_geometries().at(0);
    for (const char* name : {"a", "b", "c"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(instance_of(name), nullptr);
        // The three instances share the one registered mesh, while the materials belong to each
        // instance.
        EXPECT_EQ(instance_of(name)->get_mesh(), tri);
        EXPECT_TRUE(instance_of(name)->is_visible());
    }
    EXPECT_EQ(instance_of("a")->get_sub_geometry_material(sub_geometry)->get_name(), "red");
    EXPECT_EQ(instance_of("b")->get_sub_geometry_material(sub_geometry), nullptr) << "an empty name binds nothing";
    EXPECT_EQ(instance_of("c")->get_sub_geometry_material(sub_geometry)->get_name(), "blue")
        << "names past the last sub-geometry are never looked up";
    // Entities "a" and "b" both offer an instance called "mesh_instance"; the registry keeps the
    // one from "a", which is read first.
    EXPECT_EQ(objects.m_components.at("mesh_instance"), entity("a")->get_component(component_type::mesh_instance));
}

TEST_F(config_components, a_mesh_instance_without_materials_warns_once_and_is_still_visible)
{
    register_builtin_mesh("tri", "meshes/fs_tri");
    // Created before the read so that it can catch the warning. The warning names the instance by
    // its member name and not by its entity.
    test::log_recorder log;
    read(R"({"scene": "s", "entities": {"e": {"components": {"mesh_instance": {"mesh": "tri"}}}}})");
    EXPECT_EQ(log.count(severity_level::warning, "scene_json_deserializer_1",
                        "mesh instance mesh_instance doesn't have any attached material to mesh tri"),
              1u);
    EXPECT_TRUE(instance_of("e")->is_visible());
}

TEST_F(config_components, a_mesh_file_unknown_by_name_is_loaded_under_the_entity_name)
{
    test::log_recorder log;
    // The mesh text is not a registered name, so it is loaded as a file and registered as the
    // entity's name plus "_mesh": "tri" gives "tri_mesh" and "bare" gives "bare_mesh". Entity
    // "bare" has no materials and is there to cause the warning under the new mesh name.
    read(with_materials({"solid"}, R"(
        "entities": {"tri": {"layer": "l0", "components": {"mesh_instance": {"mesh": "$builtin$meshes/fs_tri",
                                                                             "materials": ["solid"]}}},
                     "bare": {"components": {"mesh_instance": {"mesh": "$builtin$meshes/fs_tri"}}}},
        "hierarchy": {"root": ["tri"]})"));
    EXPECT_EQ(log.count(severity_level::warning, "scene_json_deserializer_1",
                        "mesh instance mesh_instance doesn't have any attached material to mesh bare_mesh"),
              1u);
    EXPECT_TRUE(instance_of("bare")->is_visible());
    EXPECT_NE(objects.m_meshes.at("bare_mesh"), objects.m_meshes.at("tri_mesh")) << "each entity loads its own";
    auto mesh = objects.m_meshes.at("tri_mesh");
    EXPECT_EQ(mesh->get_sub_geometries(), std::vector<std::string>{"built_in_triangle"});
    EXPECT_EQ(instance_of("tri")->get_mesh(), mesh);
    EXPECT_EQ(instance_of("tri")->get_sub_geometry_material("built_in_triangle")->get_name(), "solid");
    // No section declares layers here; "l0" exists because an entity names it, and an entity
    // without a "layer" key adds none.
    EXPECT_EQ(test::layer_names(*scene), std::vector<std::string>{"l0"});
    EXPECT_EQ(entity("tri")->get_parent(), scene->get_root());
}

TEST_F(config_components, an_inline_model_attaches_the_instance_its_import_registered_and_reads_nothing_else)
{
    test::triangle_model model;
    model.add_mesh_node({-1});
    const std::vector<std::uint8_t> bytes = model.glb();
    // The model must be on disk before the read, since the import opens it while the entity is
    // being read.
    write(effect_folder() / "m.glb", std::string(bytes.begin(), bytes.end()));
    // The other keys are deliberately ones that would matter if read: the mode "Loop" makes an
    // ordinary mesh instance fail, as the next table shows. The read succeeding proves that the
    // import skips them.
    read(R"({"scene": "s", "entities": {"e": {"components": {"mesh_instance": {
        "mesh": "m.glb", "animation": {"mode": "Loop", "name": "x"}, "procedural_animation": "braces"}}}}})");
    // The import chose this name: entity "e", then "_mesh", then "_mesh_instance". The entity has
    // to carry that same object, because the materials and parts set up by the import belong to
    // it.
    ASSERT_EQ(objects.m_components.count("e_mesh_mesh_instance"), 1u);
    EXPECT_EQ(entity("e")->get_component(component_type::mesh_instance), component("e_mesh_mesh_instance"));
    EXPECT_EQ(objects.m_components.count("mesh_instance"), 0u) << "the imported instance is not registered again";
}

TEST(config_mesh_instance_failures, bad_mesh_instance_keys_fail)
{
    // Some words fail and others are ignored: an animation mode must match with its case, so
    // "Loop" is refused, whereas an unknown procedural animation is accepted as long as it is a
    // string. The material "nope" is looked up because it stands at the first position, which has
    // a sub-geometry.
    const std::pair<const char*, std::string> cases[] = {
        {R"({"mesh": "tri", "materials": ["nope"]})", std::string(k_prefix) + "78. cannot find value with key `nope`"},
        {R"({"mesh": "tri", "materials": "red"})", "[json.exception.type_error.302] type must be array, but is string"},
        {R"({"mesh": "tri", "animation": {"mode": "Loop", "name": "idle"}})",
         std::string(k_prefix) + "1152. invalid animation mode: Loop"},
        {R"({"mesh": "tri", "animation": {"mode": "loop"}})", "[json.exception.out_of_range.403] key 'name' not found"},
        {R"({"mesh": "tri", "animation": {"mode": "loop", "name": "idle", "play": 1}})",
         "[json.exception.type_error.302] type must be boolean, but is number"},
        {R"({"mesh": "tri", "procedural_animation": 0})",
         "[json.exception.type_error.302] type must be string, but is number"},
    };
    for (const auto& [instance, expected] : cases) {
        SCOPED_TRACE(instance);
        test::config_objects_case f;
        f.write_shaders("shaders/m");
        // With the mesh registered, the look-up by name succeeds and the failure can come only
        // from the key under test.
        f.register_builtin_mesh("tri", "meshes/fs_tri");
        EXPECT_EQ(f.read_failure(std::string(R"({"scene": "s", "entities": {"e": {"components": {"mesh_instance": )") +
                                 instance + "}}}}"),
                  expected);
        // The mesh was found and yet no instance is left behind, so a bad key found late still
        // keeps the component out of the registry.
        EXPECT_TRUE(f.objects.m_components.empty());
    }
}

TEST_F(config_components, braces_attach_the_procedural_animation)
{
    register_builtin_mesh("tri", "meshes/fs_tri");
    read(R"({"scene": "s", "entities": {"e": {"components": {"mesh_instance": {
        "mesh": "tri", "procedural_animation": "braces"}}}}})");
    EXPECT_TRUE(instance_of("e")->has_procedural_animation());
    // The interface can tell that some procedural animation is set but not which one, so the test
    // goes to the implementation class and checks the concrete type of the object it holds.
    const auto instance = std::dynamic_pointer_cast<components::mesh_instance>(instance_of("e"));
    ASSERT_NE(instance, nullptr);
    EXPECT_NE(dynamic_cast<const pma_braces*>(instance->procedural_animation().get()), nullptr);
}

TEST_F(config_components, the_braces_word_is_case_sensitive)
{
    register_builtin_mesh("tri", "meshes/fs_tri");
    // A different case selects nothing and raises no error. The instance is still built, which is
    // why its presence is asserted before the flag is read.
    read(R"({"scene": "s", "entities": {"e": {"components": {"mesh_instance": {
        "mesh": "tri", "procedural_animation": "Braces"}}}}})");
    ASSERT_NE(instance_of("e"), nullptr);
    EXPECT_FALSE(instance_of("e")->has_procedural_animation());
}

TEST_F(config_components, words_that_only_select_settings_change_nothing_when_unknown)
{
    register_builtin_mesh("tri", "meshes/fs_tri");
    // Gathers settings that must not stop the load: an empty material list, an unknown procedural
    // animation, a "physics" value that is not even an object, and an animation with "play" set to
    // false. A stricter check on one of them would make this read fail.
    read(R"({"scene": "s", "entities": {"e": {"components": {"mesh_instance": {
        "mesh": "tri", "materials": [], "procedural_animation": "springs", "physics": [1, 2],
        "animation": {"mode": "once", "name": "absent", "play": false}}}}}})");
    EXPECT_FALSE(instance_of("e")->has_procedural_animation());
    EXPECT_FALSE(instance_of("e")->is_animation_playing());
}

} // namespace
