/*
 * Runs configurations through the reader and checks what ends up in the scene, in the reader's own
 * maps and in the caller's queue and script. A load first needs a scene name and a scene object,
 * then picks the format by version and applies the sections. Scene state lives on between loads of
 * one fixture, which some tests rely on, while the table tests for layers and render lists build a
 * new fixture for each row. Deferred steps and the activation queue are tested by filling them by
 * hand.
 */
#include "config_test_support.hpp"

#include <zvl/interfaces/camera.hpp>
#include <zvl/interfaces/image.hpp>
#include <zvl/interfaces/render_list.hpp>
#include <zvl/interfaces/render_target.hpp>
#include <zvl/scene/internal/parameter.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/fxr_resources_manager.hpp>
#include <zvl/scene/internal/scene/render_list.hpp>
#include <zvl/scene/empty_effect_configuration.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace zvl;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// Expected texts append a number and the message, as in "78. cannot find value with key `x`". Most
// are compared in full, so a number that changes in the reader has to change here too.
constexpr const char* k_prefix = "At libs/scene/zvl/scene/internal/scene_json_deserializer_1:";

// A reader whose deferred steps a test can append to.
class exposed_reader : public scene_json_deserializer_2 {
public:
    using scene_json_deserializer_1::m_deferred_actions;
    using scene_json_deserializer_2::scene_json_deserializer_2;
};

class config_reader : public test::config_fixture {};

TEST_F(config_reader, a_configuration_without_scene_fails_before_anything_is_read)
{
    // The last two texts are an array and a plain string. A lookup by key in a JSON value that is
    // no object finds nothing, so they fail like an object without "scene".
    for (const char* text : {R"({})", R"({"layers": {"a": 1}, "render_list": {}})", R"([])", R"("scene")"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(load_failure<std::logic_error>(text),
                  std::string(k_prefix) +
                      "58. Malformed config.json: missing the required property 'scene'. You may be trying to load "
                      "an effect for SDK v0.x which is not compatible with the SDK v1.x: "
                      "scene_name_iter != config_json.end()");
        // The name is the one the scene had before the load. The second text also has a layer and
        // a render list, and neither may have been applied.
        EXPECT_EQ(scene->get_name(), "effect url");
        EXPECT_TRUE(scene->get_layers().empty());
        EXPECT_EQ(scene->get_render_list(), nullptr);
        EXPECT_TRUE(scene->parameter_blocks().empty());
    }
}

TEST_F(config_reader, the_scene_name_must_be_a_string_and_the_scene_must_exist)
{
    EXPECT_THAT(load_failure<nlohmann::json::type_error>(R"({"scene": 2})"),
                EndsWith("type must be string, but is number"));
    // Calls deserialize directly in order to pass a null scene. The JSON is valid, so the failure
    // can come only from the scene check.
    const std::string no_scene = test::thrown_text<std::logic_error>(
        [&] { reader.deserialize("", nlohmann::json::parse(R"({"scene": "s"})"), nullptr, queue, script); });
    EXPECT_EQ(no_scene, std::string(k_prefix) + "61. scene is undefined.: m_scene != nullptr");
}

TEST_F(config_reader, a_configuration_with_only_a_scene_gets_the_defaults)
{
    load(R"({"scene": "s"})");
    EXPECT_EQ(scene->get_name(), "s");
    auto list = scene->get_render_list();
    ASSERT_NE(list, nullptr);
    // The default list's name is the scene name with "empty_list" appended and no separator: "s"
    // gives "sempty_list".
    EXPECT_EQ(list->get_name(), "sempty_list");
    EXPECT_EQ(list->get_tasks_count(), 0);
    // The default list is set on the scene alone; the reader's collection holds lists that the
    // configuration declares.
    EXPECT_TRUE(reader.render_lists().empty());
    // The globals block is registered even without any parameters, so code that looks it up by
    // name finds an empty block.
    ASSERT_EQ(scene->parameter_blocks().count("vexa_GLOBALS"), 1u);
    EXPECT_TRUE(scene->parameter_blocks().at("vexa_GLOBALS")->parameters().empty());
    EXPECT_EQ(scene->find_global_material_parameter("anything"), nullptr);
    // Without the section, the 51 entries are all -1, the same value that an unknown name gets,
    // and the list index is -1 as well.
    EXPECT_EQ(scene->action_units().indices, std::vector<std::int32_t>(51, -1));
    EXPECT_EQ(scene->action_units().list, -1);
    EXPECT_TRUE(scene->get_layers().empty());
    EXPECT_TRUE(manager.images().empty());
    EXPECT_TRUE(queue.empty());
    EXPECT_FALSE(script.has_value());
    EXPECT_EQ(reader.get_face_trackers_count(), 0);

    // Strict JSON has no comments, so this passes only while the load parses with comments
    // ignored. An empty scene name counts as present and is accepted.
    load(R"({"scene": "", /* comments are ignored */ "main_camera": {}})");
    EXPECT_EQ(scene->get_name(), "");
}

TEST_F(config_reader, the_version_decides_the_format)
{
    // Format 2 is converted: its document always describes a "latest" script.
    for (const char* version : {"2.0", "2.10"}) {
        SCOPED_TRACE(version);
        // Clears the result of the previous version, so that a script found below comes from this
        // load.
        script.reset();
        load(std::string(R"({"scene": "s", "version": ")") + version + "\"}");
        EXPECT_EQ(scene->get_name(), "s");
        ASSERT_TRUE(script.has_value());
        EXPECT_EQ(script->type, "latest");
    }
    EXPECT_THAT(load_failure<nlohmann::json::type_error>(R"({"version": 2, "scene": "s"})"),
                EndsWith("type must be string, but is number"));
    // These versions are read without failing in the plain format. "20.1" and "2" show that a
    // leading 2 is not enough: the converted versions above start with "2." including the period.
    for (const char* version : {"1.5", "20.1", "2", ""}) {
        SCOPED_TRACE(version);
        load(std::string(R"({"scene": "v", "version": ")") + version + "\"}");
        EXPECT_EQ(scene->get_name(), "v");
    }
}

TEST_F(config_reader, a_missing_name_fails_with_the_lookup_error)
{
    // No images were loaded, so any key is missing. The key is quoted as given, with its space.
    EXPECT_EQ(test::thrown_text<std::runtime_error>([&] { reader.find_or_throw(reader.images(), "x y"); }),
              std::string(k_prefix) + "78. cannot find value with key `x y`");
}

TEST(config_reader_steps, deferred_steps_run_last_appended_first_after_the_script_step)
{
    test::config_case f;
    // This reader takes the place of the one in `f`, because its deferred steps are accessible;
    // `f` supplies the scene, the queue and the script.
    exposed_reader reader({320, 240});
    std::vector<std::string> ran;
    for (const char* name : {"A", "B", "C"})
        reader.m_deferred_actions.emplace_back([&ran, name] { ran.emplace_back(name); });

    // The script step fails here, so the steps wait for a load that gets
    // past it.
    const auto failing = nlohmann::json::parse(R"({"scene": "s", "script": {"type": "Scene"}})");
    // The failure must leave the deferred steps in place: they are neither run nor dropped.
    EXPECT_THROW(reader.deserialize("", failing, f.scene, f.queue, f.script), std::runtime_error);
    EXPECT_TRUE(ran.empty());
    reader.deserialize("", nlohmann::json::parse(R"({"scene": "s"})"), f.scene, f.queue, f.script);
    // Appended as A, B, C and run from the back. The list is empty afterwards, so a further load
    // would not run them a second time.
    EXPECT_EQ(ran, (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_TRUE(reader.m_deferred_actions.empty());
}

TEST(activation_queue, phases_run_smallest_first_and_stop_at_another_phase)
{
    scene_json_deserializer::activation_queue queue;
    std::vector<std::string> ran;
    auto push = [&](std::int32_t phase, const char* name) {
        // The name is captured by value because the parameter is gone by the time the step runs;
        // `ran` outlives the queue's steps and is captured by reference.
        queue.push({phase, [&ran, name] { ran.emplace_back(name); }});
    };
    // The larger phase is pushed first, so that a queue keeping plain insertion order would fail
    // the checks below.
    push(2, "media a");
    push(2, "media b");
    push(1, "script a");
    push(1, "script b");

    run_activation_phase(queue, 0);
    EXPECT_TRUE(ran.empty());
    // Running a phase looks at the top entry and stops if it belongs to another phase. It does not
    // search for phase 2 behind the phase 1 entries.
    run_activation_phase(queue, 2);
    EXPECT_TRUE(ran.empty()) << "phase 1 is on top";
    run_activation_phase(queue, 1);
    ASSERT_EQ(ran.size(), 2u);
    // Only the common beginning is compared: the order of two steps within one phase is not
    // something to rely on.
    EXPECT_EQ(ran[0].substr(0, 6), "script");
    EXPECT_EQ(ran[1].substr(0, 6), "script");
    run_activation_phase(queue, 2);
    EXPECT_EQ(ran.size(), 4u);
    EXPECT_TRUE(queue.empty());

    queue.push({0, [] { throw std::runtime_error("step failed"); }});
    EXPECT_THROW(run_activation_phase(queue, 0), std::runtime_error);
    // The failing step has left the queue although it threw, so running the phase again would not
    // repeat it.
    EXPECT_TRUE(queue.empty());
}

TEST(empty_effect_configuration, is_the_camera_image_and_a_scene_named_camera)
{
    // Comparing parsed JSON ignores spacing and key order; the length check also notices changes
    // to the text itself.
    EXPECT_EQ(k_empty_effect_configuration.size(), 210u);
    EXPECT_EQ(nlohmann::json::parse(k_empty_effect_configuration),
              nlohmann::json::parse(R"({"assets": {"images": {"camera": {"type": "procedural_texture",
                                        "algorithm": "camera_composer"}}}, "scene": "camera"})"));
}

class config_layers_and_render_list : public test::config_fixture {
public:
    // Puts `rest` after a comma inside the object, so it must hold at least one member and no
    // outer braces. It is public and static because the render list failures use it without this
    // fixture.
    static std::string with_targets(const std::string& rest)
    {
        return R"({"scene": "s", "assets": {"attachments": {"c": {"type": "color"}}},
                   "render_targets": {"rt": ["c"], "rt2": ["c"]}, )" +
               rest + "}";
    }
};

TEST(config_layers, layers_are_named_by_their_items)
{
    // The names follow the JSON library's iteration: object keys come sorted, so "b", "a" is read
    // as "a", "b"; array items are named by index; null has no items; and a single value such as 7
    // counts as one item with an empty name.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {R"({"b": "x", "a": 1})", {"a", "b"}},
        {R"(["a", "b"])", {"0", "1"}},
        {R"({})", {}},
        {R"(null)", {}},
        {R"(7)", {""}},
    };
    for (const auto& [layers, expected] : cases) {
        SCOPED_TRACE(layers);
        test::config_case fresh;
        fresh.load(std::string(R"({"scene": "s", "layers": )") + layers + "}");
        EXPECT_EQ(test::layer_names(*fresh.scene), expected);
        EXPECT_EQ(fresh.reader.layers().size(), expected.size());
    }
}

TEST_F(config_layers_and_render_list, tasks_bind_layers_targets_sub_geometries_and_blit_targets)
{
    // "second" is written before "first", but object keys are iterated in sorted order. So "first"
    // is at index 0 and becomes the scene's render list.
    load(with_targets(R"("layers": {"main": {}},
        "render_list": {"second": [{"layer": "main", "render_target": "rt"}],
                        "first": [{"layer": "main", "render_target": "rt", "blit": "rt2"},
                                  {"layer": "new", "render_target": "rt2", "sub_geometries": ["a", "b"]},
                                  {"layer": "main", "render_target": "rt", "sub_geometries": []}]})"));
    // "new" does not appear under "layers"; naming it in a task is enough to create the layer.
    EXPECT_EQ(test::layer_names(*scene), (std::vector<std::string>{"main", "new"}));
    ASSERT_EQ(reader.render_lists().size(), 2u);
    // The tasks are read from the concrete list class, hence the cast from the interface.
    auto list = std::dynamic_pointer_cast<render_list>(scene->get_render_list());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->get_name(), "first");
    EXPECT_EQ(reader.render_lists()[1]->get_name(), "second");

    const auto& tasks = list->tasks();
    ASSERT_EQ(tasks.size(), 3u);
    const auto& rt = reader.render_targets().at("rt");
    const auto& rt2 = reader.render_targets().at("rt2");
    EXPECT_EQ(tasks[0].drawn, reader.layers().at("main"));
    EXPECT_EQ(tasks[0].target, rt);
    EXPECT_EQ(tasks[0].blit_target, rt2);
    // A missing "sub_geometries" leaves the optional empty, while the third task's [] gives an
    // optional that holds an empty vector. The two cases must stay distinct.
    EXPECT_FALSE(tasks[0].sub_geometries.has_value());
    EXPECT_EQ(tasks[1].drawn, reader.layers().at("new"));
    EXPECT_EQ(tasks[1].target, rt2);
    EXPECT_EQ(tasks[1].blit_target, nullptr);
    EXPECT_EQ(tasks[1].sub_geometries, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(tasks[2].sub_geometries, std::vector<std::string>{});
    for (const auto& task : tasks)
        EXPECT_EQ(task.reserved, 1u) << "declared by the configuration";
}

TEST(config_render_list, malformed_render_lists_fail)
{
    // An empty "render_list" object is an error, unlike a missing section, which gets the default
    // list. Layers may be unknown, but render targets and blit targets must exist, so "x" and "y"
    // fail in the lookup by name.
    const std::pair<std::string, std::string> cases[] = {
        {R"("render_list": {})", std::string(k_prefix) + "391. !m_render_lists.empty()"},
        {R"("render_list": {"l": [{"render_target": "rt"}]})", "key 'layer' not found"},
        {R"("render_list": {"l": [{"layer": "a"}]})", "key 'render_target' not found"},
        {R"("render_list": {"l": [{"layer": "a", "render_target": "x"}]})",
         std::string(k_prefix) + "78. cannot find value with key `x`"},
        {R"("render_list": {"l": [{"layer": "a", "render_target": "rt", "blit": "y"}]})",
         std::string(k_prefix) + "78. cannot find value with key `y`"},
        {R"("render_list": {"l": [{"layer": "a", "render_target": "rt", "sub_geometries": "a"}]})",
         "type must be array, but is string"},
        {R"("render_list": {"l": {"layer": "a"}})", "type must be array, but is object"},
        {R"("render_list": {"l": [["a"]]})", "cannot use at() with array"},
    };
    for (const auto& [section, expected] : cases) {
        SCOPED_TRACE(section);
        test::config_case fresh;
        EXPECT_THAT(fresh.load_failure(config_layers_and_render_list::with_targets(section)), EndsWith(expected));
    }
}

TEST_F(config_layers_and_render_list, the_camera_takes_near_and_far_with_the_adjustments_last)
{
    // Taken before the load, so that the comparison of the whole struct also shows that the other
    // camera parameters are unchanged.
    const interfaces::camera_parameters before = scene->get_camera()->get_parameters();
    load(R"({"scene": "s", "main_camera": {"znear": 0.1, "adjust_znear": 0.5, "zfar": 100}})");
    interfaces::camera_parameters expected = before;
    // Both near values are given, and "adjust_znear" is applied after "znear", so 0.5 replaces
    // 0.1.
    expected.z_near = 0.5f;
    expected.z_far = 100.f;
    EXPECT_EQ(scene->get_camera()->get_parameters(), expected);

    load(R"({"scene": "s", "main_camera": {}})");
    // An empty section resets nothing: 0.5 and 100 from the previous load are still in place.
    EXPECT_EQ(scene->get_camera()->get_parameters(), expected);
    EXPECT_THAT(load_failure(R"({"scene": "s", "main_camera": {"zfar": "far"}})"),
                EndsWith("type must be number, but is string"));
}

TEST_F(config_layers_and_render_list, global_parameters_are_zero_vectors_in_the_globals_block)
{
    load(R"({"scene": "s", "global_params": ["tint", "amount", "tint"]})");
    const auto& block = scene->parameter_blocks().at("vexa_GLOBALS");
    // Repeated names are not merged: "tint" is listed twice and gives two parameters, in the order
    // written.
    ASSERT_EQ(block->parameters().size(), 3u);
    const char* names[] = {"tint", "amount", "tint"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(block->parameters()[i]->get_name(), names[i]);
        EXPECT_EQ(block->parameters()[i]->get_vector4(), (interfaces::vec4{0.f, 0.f, 0.f, 0.f}));
    }
    // The lookup by name returns the very object held in the block, not a copy, so a value set
    // through either one is seen by both.
    EXPECT_EQ(scene->find_global_material_parameter("amount"), block->parameters()[1]);

    // A second load keeps the block registered first.
    load(R"({"scene": "s", "global_params": ["other"]})");
    EXPECT_EQ(scene->parameter_blocks().at("vexa_GLOBALS"), block);
    EXPECT_THAT(load_failure(R"({"scene": "s", "global_params": "tint"})"),
                EndsWith("type must be array, but is string"));
}

TEST_F(config_layers_and_render_list, action_units_declare_the_list_and_map_names_to_numbers)
{
    load(R"({"scene": "s", "action_units": ["JawOpen", "jawOpen", "EyeLookUpLeft", "BrowDownRight"]})");
    const auto& lists = engine().get_assets_builder().get_resources_manager().params_lists;
    ASSERT_FALSE(lists.empty());
    // The scene stores the list's position in the resources manager. The load has just appended
    // it, so it is the last one.
    EXPECT_EQ(scene->action_units().list, static_cast<std::int32_t>(lists.size() - 1));
    const params_list_view& declared = lists.back();
    EXPECT_EQ(declared.name, "zvl_AU");
    EXPECT_TRUE(declared.entries.empty());
    EXPECT_TRUE(declared.is_array);
    EXPECT_EQ(declared.array_size, 13u);
    EXPECT_EQ(declared.array_type, 0u);
    // Entry i belongs to the i-th name in the section, and its value is that unit's number.
    // "JawOpen" at 0 gives 11, "jawOpen" at 1 stays -1 because case counts, "EyeLookUpLeft" at 2
    // gives 50 and "BrowDownRight" at 3 gives 0. Entries past the names stay -1.
    std::vector<std::int32_t> expected(51, -1);
    expected[0] = 11;
    expected[2] = 50;
    expected[3] = 0;
    EXPECT_EQ(scene->action_units().indices, expected);

    // With 53 names the table grows beyond its usual 51 entries, and repeating a name gives the
    // same number each time.
    std::string many = R"({"scene": "s", "action_units": [)";
    for (int i = 0; i < 53; ++i)
        many += std::string(i == 0 ? "" : ", ") + "\"MouthClose\"";
    load(many + "]}");
    EXPECT_EQ(scene->action_units().indices, std::vector<std::int32_t>(53, 12));

    load(R"({"scene": "s"})");
    EXPECT_EQ(scene->action_units().indices.size(), 51u) << "cut back without the section";
    EXPECT_THAT(load_failure(R"({"scene": "s", "action_units": [1]})"), EndsWith("type must be string, but is number"));
}

} // namespace
