/*
 * Feeds JSON scene configurations to the reader and checks the resulting entities, layers, draw
 * slots, render list and parent links, or the exact failure text. Tests build the configuration as
 * a string, read it through a fixture or a local case object, then inspect the scene and the
 * reader's record of objects. Shader files must be written before reading a configuration whose
 * materials name them. The frame-bound tests load a scene exactly at or just under a limit and
 * another just past it, so the arithmetic in their string builders has to match how the render
 * list counts. The hierarchy tests at the end cover linking order and refused links.
 */
#include "config_objects_support.hpp"

#include <zvl/interfaces/layer.hpp>
#include <zvl/scene/internal/assets/materials/material.hpp>
#include <zvl/scene/internal/assets/meshes/generators.hpp>
#include <zvl/scene/internal/scene/layer.hpp>
#include <zvl/scene/internal/scene/render_list.hpp>
#include <zvl/interfaces/transformation_3d.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace zvl;
using interfaces::component_type;
using ::testing::EndsWith;

// Expected messages are compared whole, so the number and text a test appends to this prefix are
// part of the check, as in "78. cannot find value with key `nope`".
constexpr const char* k_prefix = "At libs/scene/zvl/scene/internal/scene_json_deserializer_1:";
// Only the value object of a material: the tests put the quoted material name and a colon in front
// of it, so one text serves several names.
constexpr const char* k_onface_material =
    R"({"path": "shaders/m", "lagacy_onface_flag": true,
        "state": {"blend": "off", "zwrite": false, "ztest": false, "colorwrite": true, "backfaces": true}})";

// Keeps order and duplicates, so comparing the result checks the sequence of layers as well as
// which ones are there.
std::vector<std::string> names_of(const std::vector<std::shared_ptr<interfaces::layer>>& layers)
{
    std::vector<std::string> names;
    for (const auto& l : layers)
        names.push_back(l->get_name());
    return names;
}

std::vector<std::string> names_of(const std::vector<std::shared_ptr<interfaces::entity>>& entities)
{
    std::vector<std::string> names;
    for (const auto& e : entities)
        names.push_back(e->get_name());
    return names;
}

// GoogleTest builds a new fixture object for each test, so entities read by one test do not reach
// the next.
class config_entities : public test::config_objects_fixture {};

TEST_F(config_entities, entities_take_their_components_layers_active_flag_and_legacy_marker)
{
    // Entity e gives "layers" the number 5 on purpose: with "layer" present the value is not even
    // type-checked, while a wrong type in "layers" alone fails, as the malformed cases show.
    // Entity f repeats l3 and names it before the declared l1, and g leaves everything to the
    // defaults.
    read(R"({"scene": "s", "layers": {"l1": {}},
             "components": {"t": {"type": "transformation_3d", "rotation": [0, 0, 0], "scale": [1, 1, 1],
                                   "translation": [4, 5, 6]}},
             "entities": {
                 "e": {"components": ["t"], "layer": "l1", "layers": 5, "active": false,
                       "add_to_legacy_entities_list": true},
                 "f": {"layers": ["l3", "l1", "l3"], "add_to_legacy_entities_list": false},
                 "g": {}}})");

    EXPECT_EQ(entity("e")->get_component(component_type::transformation), component("t"));
    EXPECT_EQ(names_of(entity("e")->get_layers()), std::vector<std::string>{"l1"}) << "\"layer\" wins over \"layers\"";
    // The list l3, l1, l3 becomes l3, l1: a repeated name is dropped and the first occurrence
    // keeps its place.
    EXPECT_EQ(names_of(entity("f")->get_layers()), (std::vector<std::string>{"l3", "l1"}));
    EXPECT_TRUE(entity("g")->get_layers().empty());
    EXPECT_FALSE(entity("e")->is_active());
    EXPECT_TRUE(entity("f")->is_active());
    // Only an explicit true enters the legacy list; the false of f and the missing key of g both
    // stay out.
    EXPECT_EQ(objects.m_legacy_entities, std::vector<std::shared_ptr<interfaces::entity>>{entity("e")});
    for (const char* name : {"e", "f", "g"}) {
        EXPECT_TRUE(entity(name)->is_serializable()) << name;
        EXPECT_TRUE(entity(name)->draw_index().has_value()) << name;
        EXPECT_EQ(entity(name)->get_parent(), nullptr) << "only the hierarchy attaches " << name;
    }

    // The undeclared layer is made once, registered and added to the scene.
    EXPECT_EQ(test::layer_names(*scene), (std::vector<std::string>{"l1", "l3"}));
    // Compares pointers, not names: the registered layer and the one the entity holds must be the
    // same object.
    EXPECT_EQ(objects.layers().at("l3"), entity("f")->get_layers().at(0));
}

TEST_F(config_entities, an_undeclared_layer_named_by_two_entities_is_one_layer)
{
    // One entity uses the single form and the other the list form, so both ways of naming a layer
    // must go through the same lookup.
    read(R"({"scene": "s", "entities": {"a": {"layer": "new"}, "b": {"layers": ["new"]}}})");
    ASSERT_EQ(scene->get_layers().size(), 1u);
    EXPECT_EQ(entity("a")->get_layers().at(0), entity("b")->get_layers().at(0));
    EXPECT_EQ(entity("a")->get_layers().at(0), scene->get_layers().at(0));
}

TEST_F(config_entities, draw_slots_are_shared_with_the_final_owner_of_a_chain)
{
    // a -> c -> b, in key order a comes before its own target c.
    read(R"({"scene": "s", "entities": {"a": {"reuse_draw_id": "c"}, "b": {}, "c": {"reuse_draw_id": "b"},
                                        "d": {}, "e": {"reuse_draw_id": "d"}}})");
    // In key order only b and d have no "reuse_draw_id", so they take 0 and 1. Following a to c to
    // b then gives a and c slot 0, and e takes slot 1 from d.
    EXPECT_EQ(entity("b")->draw_index(), 0) << "only the owners take ids from the scene's counter";
    EXPECT_EQ(entity("d")->draw_index(), 1);
    EXPECT_EQ(entity("a")->draw_index(), 0);
    EXPECT_EQ(entity("c")->draw_index(), 0);
    EXPECT_EQ(entity("e")->draw_index(), 1);
    EXPECT_TRUE(entity("b")->owns_draw_index());
    EXPECT_TRUE(entity("d")->owns_draw_index());
    for (const char* name : {"a", "c", "e"})
        EXPECT_FALSE(entity(name)->owns_draw_index()) << name;
}

TEST_F(config_entities, a_missing_draw_slot_owner_fails_after_every_entity_exists)
{
    // Catching by type checks the exception class as well as its text. FAIL() returns from the
    // test instead of throwing, so the handler below cannot swallow it.
    try {
        read(R"({"scene": "s", "entities": {"a": {"reuse_draw_id": "nobody"}, "b": {}}})");
        FAIL() << "nothing thrown";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "unordered_map::at: key not found");
    }
    // Entity a fails to find its owner, yet b, which comes later in key order, is already there:
    // slots are resolved only once the entities have been made.
    EXPECT_EQ(objects.m_entities.size(), 2u);
}

TEST_F(config_entities, a_draw_slot_cycle_fails_naming_its_entities)
{
    // The cycle is only b and c; a merely leads into it. The message starts at the entity being
    // resolved and stops at the first name seen twice, hence a -> b -> c -> b. A walk that looked
    // only for a return to its starting entity would not end here.
    EXPECT_EQ(read_failure(R"({"scene": "s", "entities": {"a": {"reuse_draw_id": "b"}, "b": {"reuse_draw_id": "c"},
                                                         "c": {"reuse_draw_id": "b"}}})"),
              std::string(k_prefix) + "1462. reuse_draw_id of entity a runs in a cycle: a -> b -> c -> b");
    // An entity naming itself is the shortest cycle and is reported in the same form.
    EXPECT_EQ(read_failure(R"({"scene": "s", "entities": {"x": {"reuse_draw_id": "x"}}})"),
              std::string(k_prefix) + "1462. reuse_draw_id of entity x runs in a cycle: x -> x");
}

TEST(config_entities_failures, malformed_entities_fail)
{
    // Each row pairs the value of "entities" with the full message expected. Numbers and strings
    // are not converted to booleans, so "active": 1 fails, and an unknown component name fails,
    // unlike an unknown layer name, which creates the layer.
    const std::pair<const char*, std::string> cases[] = {
        {R"({"e": 3})", "[json.exception.type_error.302] type must be object, but is number"},
        {R"({"e": {"components": ["nope"]}})", std::string(k_prefix) + "78. cannot find value with key `nope`"},
        {R"({"e": {"components": [1]}})", "[json.exception.type_error.302] type must be string, but is number"},
        {R"({"e": {"layer": 3}})", "[json.exception.type_error.302] type must be string, but is number"},
        {R"({"e": {"layers": "l"}})", "[json.exception.type_error.302] type must be array, but is string"},
        {R"({"e": {"layers": ["l", 2]}})", "[json.exception.type_error.302] type must be string, but is number"},
        {R"({"e": {"active": 1}})", "[json.exception.type_error.302] type must be boolean, but is number"},
        {R"({"e": {"add_to_legacy_entities_list": "yes"}})",
         "[json.exception.type_error.302] type must be boolean, but is string"},
        {R"({"e": {"reuse_draw_id": 1}, "f": {}})",
         "[json.exception.type_error.302] type must be string, but is number"},
    };
    for (const auto& [entities, expected] : cases) {
        SCOPED_TRACE(entities);
        // A new case for each row keeps whatever a failed read left behind out of the next one.
        test::config_objects_case f;
        EXPECT_EQ(f.read_failure(std::string(R"({"scene": "s", "entities": )") + entities + "}"), expected);
    }
}

TEST_F(config_entities, onface_materials_get_entities_in_the_layer_their_name_designates)
{
    write_shaders("shaders/m");
    // The three materials carry the same flag and differ only in name: one is a path ending in the
    // layer's name, one equals it, and one begins with "retouch".
    const std::string materials = std::string(R"("assets": {"materials": {"effects/shaders/glow": )") +
                                  k_onface_material + R"(, "glow": )" + k_onface_material + R"(, "retouch_eyes": )" +
                                  k_onface_material + "}}";
    read(R"({"scene": "s", "layers": {"glow": {}}, )" + materials + R"(, "entities": {}, "hierarchy": {}})");

    // The entities keep the full material name, and the path one comes first because
    // "effects/shaders/glow" sorts before "glow".
    EXPECT_EQ(names_of(objects.m_legacy_onface_entities), (std::vector<std::string>{"effects/shaders/glow", "glow"}));
    for (const char* name : {"effects/shaders/glow", "glow"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(names_of(entity(name)->get_layers()), std::vector<std::string>{"glow"});
        // The hierarchy section is empty, so the attachment to the root comes from making the
        // on-face entity itself, whereas ordinary entities stay detached until the hierarchy links
        // them.
        EXPECT_EQ(entity(name)->get_parent(), scene->get_root());
    }
    // The retouch material has the flag too but must not produce an entity.
    EXPECT_EQ(objects.m_entities.count("retouch_eyes"), 0u);
}

// Three on-face entities whose names contain the layer "L": a task that
// lists sub-geometries gets the retouch one once, not once per entity.
TEST_F(config_entities, a_task_over_onface_layers_lists_retouch_once)
{
    write_shaders("shaders/m");
    std::string materials = R"("assets": {"attachments": {"c": {"type": "color"}}, "materials": {)";
    // The object is left open here; the loop appends L0, L1 and L2, and the closing brace is added
    // where the configuration is put together.
    std::string layers = R"("layers": {"L": {})";
    for (const char* name : {"L0", "L1", "L2"}) {
        materials += std::string(name == std::string("L0") ? "" : ", ") + "\"" + name + "\": " + k_onface_material;
        layers += std::string(", \"") + name + "\": {}";
    }
    // The three tasks draw the same layer and differ only in "sub_geometries": an empty list, a
    // list with one name, and no key at all.
    read(R"({"scene": "s", )" + layers + "}, " + materials + R"(}}, "render_targets": {"rt": ["c"]},
             "entities": {}, "hierarchy": {},
             "render_list": {"main": [{"layer": "L", "render_target": "rt", "sub_geometries": []},
                                      {"layer": "L", "render_target": "rt", "sub_geometries": ["lens"]},
                                      {"layer": "L", "render_target": "rt"}]}})");

    ASSERT_EQ(objects.m_legacy_onface_entities.size(), 3u);
    const auto list = std::dynamic_pointer_cast<render_list>(scene->get_render_list());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->tasks().size(), 3u);
    // An empty list and a missing one are different: the empty list gains "retouch", the list with
    // "lens" gets it appended at the end, and the task without the key keeps an optional with no
    // value.
    EXPECT_EQ(list->tasks()[0].sub_geometries, std::vector<std::string>{"retouch"});
    EXPECT_EQ(list->tasks()[1].sub_geometries, (std::vector<std::string>{"lens", "retouch"}));
    EXPECT_FALSE(list->tasks()[2].sub_geometries.has_value());
}

// One quad entity in "l" drawn by `tasks` tasks: two commands a task.
std::string quad_drawn_by(std::size_t tasks)
{
    // Commas go between the items only, so zero tasks would still give a valid empty array.
    std::string list;
    for (std::size_t i = 0; i < tasks; ++i)
        list += std::string(i == 0 ? "" : ",") + R"({"layer": "l", "render_target": "rt"})";
    // The entity "other" sits in "spare", which no task draws, so it adds nothing to the frame's
    // commands until a test moves it into "l".
    return R"({"scene": "s", "assets": {"attachments": {"c": {"type": "color"}}}, "render_targets": {"rt": ["c"]},
               "layers": {"l": {}, "spare": {}},
               "entities": {"quad": {"layer": "l", "components": {"mesh_instance": {"mesh": "$builtin$meshes/quad"}}},
                            "other": {"layer": "spare",
                                      "components": {"mesh_instance": {"mesh": "$builtin$meshes/quad"}}}},
               "hierarchy": {"root": ["quad", "other"]}, "render_list": {"main": [)" +
           list + "]}}";
}

// Loading, adding a task and joining a layer are all expected to refuse with this same text.
constexpr const char* k_draws_refused = "At libs/scene/zvl/scene/internal/render_list:87. Render list main would "
                                        "encode more than 65536 draw commands a frame";

// A frame may encode 65536 commands: a configuration that reaches the bound
// loads, one past it is refused; then neither a script's task nor an entity
// joining a drawn layer may pass it, and each refused call leaves the list
// and the layer as they were.
TEST(config_frame_draws, the_render_list_stays_within_the_frame_bound)
{
    // Each task costs two commands, so 65536 / 2 = 32768 tasks land exactly on the bound. One more
    // task gives 65538, the smallest count past it that this configuration can reach.
    constexpr std::size_t k_tasks_at_bound = k_max_frame_draw_commands / 2;
    {
        // The inner block destroys this large case before the next one is built.
        test::config_objects_case past;
        EXPECT_EQ(past.read_failure(quad_drawn_by(k_tasks_at_bound + 1)), k_draws_refused);
    }
    test::config_objects_case at;
    at.read(quad_drawn_by(k_tasks_at_bound));
    const auto list = std::dynamic_pointer_cast<render_list>(at.scene->get_render_list());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->frame_draw_commands(), k_max_frame_draw_commands);

    const auto drawn = list->get_task_layer(0);
    // The new task would draw the same layer again and cost two more commands, so it must be
    // refused with the list already full.
    EXPECT_EQ(test::failure_text([&] { list->add_task(drawn, list->get_task_target(0), std::nullopt); }),
              k_draws_refused);
    EXPECT_EQ(list->tasks().size(), k_tasks_at_bound);

    const auto other = at.entity("other");
    // A layer's cost is multiplied by the tasks that draw it. A task over one quad takes two
    // commands and over two quads three, so this join would raise the total to 3 * 32768 = 98304.
    EXPECT_EQ(test::failure_text([&] { other->add_into_layer(drawn); }), k_draws_refused);
    // A refusal must come without a half-done join: the entity still lists only its old layer, and
    // the checks below find one entry in the drawn layer and the same command total.
    EXPECT_EQ(names_of(other->get_layers()), std::vector<std::string>{"spare"});
    EXPECT_EQ(std::dynamic_pointer_cast<layer>(drawn)->entries().size(), 1u);
    EXPECT_EQ(list->frame_draw_commands(), k_max_frame_draw_commands);
}

// `count` quad entities in "l", each drawing `instances` instances, and one
// task drawing "l".
std::string instanced_quads(std::size_t count, int instances)
{
    std::string entities;
    std::string root;
    for (std::size_t i = 0; i < count; ++i) {
        // The quotes are part of the name because the same text serves as a key in "entities" and
        // as an item of the root's child list.
        const std::string name = "\"q" + std::to_string(i) + "\"";
        entities += (i == 0 ? "" : ",") + name +
                    R"(: {"layer": "l", "components": {"mesh_instance": {"mesh": "$builtin$meshes/quad",
                                                                          "materials": ["many"]}}})";
        root += (i == 0 ? "" : ",") + name;
    }
    return R"({"scene": "s", "assets": {"attachments": {"c": {"type": "color"}},
               "materials": {"many": {"path": "shaders/m", "instance_count": )" +
           std::to_string(instances) + R"(,
                                      "state": {"blend": "off", "zwrite": false, "ztest": false,
                                                "colorwrite": true, "backfaces": true}}}},
               "render_targets": {"rt": ["c"]}, "layers": {"l": {}}, "entities": {)" +
           entities + R"(}, "hierarchy": {"root": [)" + root +
           R"(]}, "render_list": {"main": [{"layer": "l", "render_target": "rt"}]}})";
}

// A frame's instances are bounded with its commands: two entities at the
// largest instance count load, a third is refused, whatever the commands.
TEST(config_frame_draws, the_instances_of_a_frame_stay_within_the_frame_bound)
{
    {
        test::config_objects_case past;
        past.write_shaders();
        // Three quads at 65536 instances make 196608, past the 131072 allowed, although the single
        // task encodes only a handful of commands.
        EXPECT_EQ(past.read_failure(instanced_quads(3, 65536)),
                  "At libs/scene/zvl/scene/internal/render_list:88. Render list main would draw more than 131072 "
                  "mesh instances a frame");
    }
    test::config_objects_case at;
    at.write_shaders();
    at.read(instanced_quads(2, 65536));
    const auto list = std::dynamic_pointer_cast<render_list>(at.scene->get_render_list());
    ASSERT_NE(list, nullptr);
    // 2 * 65536 = 131072 is exactly the bound, so a total equal to the limit has to load.
    EXPECT_EQ(list->frame_instances(), k_max_frame_instances);
    EXPECT_EQ(list->frame_draw_commands(), 3u);
}

// One entity in "l" showing the built-in face mesh with a material of
// `instances` instances, and one task drawing "l".
std::string instanced_face(int instances)
{
    return R"({"scene": "s", "assets": {"attachments": {"c": {"type": "color"}},
               "materials": {"many": {"path": "shaders/m", "instance_count": )" +
           std::to_string(instances) + R"(,
                                      "state": {"blend": "off", "zwrite": false, "ztest": false,
                                                "colorwrite": true, "backfaces": true}}}},
               "render_targets": {"rt": ["c"]}, "layers": {"l": {}},
               "entities": {"face": {"layer": "l", "components": {"mesh_instance": {"mesh": "$builtin$meshes/face",
                                                                                   "materials": ["many"]}}}},
               "hierarchy": {"root": ["face"]}, "render_list": {"main": [{"layer": "l", "render_target": "rt"}]}})";
}

// A frame's vertices are bounded with its instances: the face mesh at as
// many instances as fit the bound loads, one instance more is refused.
TEST(config_frame_draws, the_vertices_of_a_frame_stay_within_the_frame_bound)
{
    const mesh_data face = builtin_meshes::face("$builtin$meshes/face", true);
    // The count below takes the whole index buffer as what one instance draws, which relies on the
    // mesh having a single sub-geometry.
    ASSERT_EQ(face.sub_geometry_names.size(), 1u);
    // Turns the buffer's byte size into a number of indices: four bytes each for index type 1, two
    // bytes otherwise.
    const std::uint64_t elements = face.indices.bytes.size() / (face.indices.index_type == 1 ? 4 : 2);
    // The division rounds down, giving the largest instance count that fits. With 3000 indices,
    // for example, 16777216 / 3000 gives 5592 instances and 16776000 vertices, and one more
    // instance would make 16779000.
    const auto fitting = static_cast<int>(k_max_frame_vertices / elements);
    // Strictly less, so that fitting + 1 is still a permitted instance count; otherwise the
    // refusal below could come from the material's own limit instead of the vertex bound.
    ASSERT_LT(fitting, assets::k_max_instance_count);
    {
        test::config_objects_case past;
        past.write_shaders();
        EXPECT_EQ(past.read_failure(instanced_face(fitting + 1)),
                  "At libs/scene/zvl/scene/internal/render_list:89. Render list main would draw more than 16777216 "
                  "vertices a frame");
    }
    test::config_objects_case at;
    at.write_shaders();
    at.read(instanced_face(fitting));
    const auto list = std::dynamic_pointer_cast<render_list>(at.scene->get_render_list());
    ASSERT_NE(list, nullptr);
    // Compared with the product and not with the bound, since rounding down may leave the total a
    // little below it. The cast makes the multiplication 64-bit.
    EXPECT_EQ(list->frame_vertices(), static_cast<std::uint64_t>(fitting) * elements);
    EXPECT_EQ(list->frame_instances(), static_cast<std::uint64_t>(fitting));
}

TEST(config_onface_entities, need_an_entities_section_and_a_declared_layer)
{
    const std::string glow = std::string(R"("assets": {"materials": {"glow": )") + k_onface_material + "}}";
    {
        test::config_objects_case without_entities;
        without_entities.write_shaders("shaders/m");
        // The layer is declared and the material flagged, but without an "entities" section no
        // on-face entity is made, and the read still succeeds.
        without_entities.read(R"({"scene": "s", "layers": {"glow": {}}, )" + glow + R"(, "hierarchy": {}})");
        EXPECT_TRUE(without_entities.objects.m_legacy_onface_entities.empty());
        EXPECT_TRUE(without_entities.scene->get_root()->get_children().empty());
    }
    test::config_objects_case without_layer;
    without_layer.write_shaders("shaders/m");
    // Here the section exists, though empty, so the on-face entity is attempted and its layer
    // looked up. Unlike a layer named by an ordinary entity, a missing one is not created but
    // fails.
    EXPECT_EQ(without_layer.read_failure(R"({"scene": "s", )" + glow + R"(, "entities": {}})"),
              std::string(k_prefix) + "78. cannot find value with key `glow`");
}

class config_hierarchy : public test::config_objects_fixture {};

TEST_F(config_hierarchy, parents_take_their_children_in_order_and_root_is_the_scene_root)
{
    // The root's children are listed as b before a to show that list order wins over name order.
    // The key "nobody" matches no entity but passes because its list is empty; the failure cases
    // show an unknown parent with a child being refused.
    read(R"({"scene": "s", "entities": {"a": {}, "b": {}, "c": {}, "d": {}, "root": {}},
             "hierarchy": {"root": ["b", "a", "root"], "a": ["d", "c"], "nobody": []}})");
    EXPECT_EQ(names_of(scene->get_root()->get_children()), (std::vector<std::string>{"b", "a", "root"}));
    EXPECT_EQ(names_of(entity("a")->get_children()), (std::vector<std::string>{"d", "c"}));
    EXPECT_EQ(entity("root")->get_parent(), scene->get_root()) << "the entity named root is an ordinary child";
    EXPECT_TRUE(entity("root")->get_children().empty());
}

TEST_F(config_hierarchy, one_string_is_one_child)
{
    // A bare string stands for a list of one, and must not be refused for not being an array.
    read(R"({"scene": "s", "entities": {"a": {}}, "hierarchy": {"root": "a"}})");
    EXPECT_EQ(names_of(scene->get_root()->get_children()), std::vector<std::string>{"a"});
}

TEST_F(config_hierarchy, without_a_hierarchy_nothing_is_attached)
{
    // The entities are created all the same; they only lack a parent, the root included.
    read(R"({"scene": "s", "entities": {"a": {}, "b": {}}})");
    EXPECT_TRUE(scene->get_root()->get_children().empty());
    EXPECT_EQ(entity("a")->get_parent(), nullptr);
}

TEST_F(config_hierarchy, parents_are_processed_in_key_order_and_links_before_a_failure_stay)
{
    // "a" sorts before "root": its child is linked first, then the missing
    // name ends the section before the root gets b.
    EXPECT_EQ(read_failure(R"({"scene": "s", "entities": {"a": {}, "b": {}, "c": {}},
                               "hierarchy": {"root": ["b"], "a": ["c", "x"]}})"),
              std::string(k_prefix) + "78. cannot find value with key `x`");
    EXPECT_EQ(entity("c")->get_parent(), entity("a"));
    EXPECT_TRUE(scene->get_root()->get_children().empty());
}

TEST(config_hierarchy_failures, bad_links_fail)
{
    // Parents go in key order, so in the first row b takes a and it is the root's link that fails.
    // The second row repeats a child within one list, which meets the same refusal.
    const std::pair<const char*, std::string> cases[] = {
        {R"({"root": ["a"], "b": ["a"]})", "Attempting to add already attached entity as a child"},
        {R"({"root": ["a", "a"]})", "Attempting to add already attached entity as a child"},
        {R"({"a": ["a"]})", "Attempting to add self as a child entity"},
        {R"({"ghost": ["a"]})", "cannot find value with key `ghost`"},
        {R"({"root": [1]})", "type must be string, but is number"},
    };
    for (const auto& [hierarchy, expected] : cases) {
        SCOPED_TRACE(hierarchy);
        test::config_objects_case f;
        // Only a and b are declared, and just the end of each message is compared, so the rows can
        // leave out whatever precedes the text.
        EXPECT_THAT(f.read_failure(std::string(R"({"scene": "s", "entities": {"a": {}, "b": {}}, "hierarchy": )") +
                                   hierarchy + "}"),
                    EndsWith(expected));
    }
}

} // namespace
