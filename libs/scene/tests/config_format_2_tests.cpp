// Format-2 effects: the conversion of a prefab configuration into a
// format-1 document with its script prologue, over prefab folders written
// into the fixture's effect and resource folders.

#include "config_test_support.hpp"
#include "thread_time.hpp"

#include <zvl/interfaces/render_list.hpp>
#include <zvl/scene/internal/scene_json_deserializer_2/format_2_checks.hpp>
#include <zvl/test_support/file_opens.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <vector>

namespace {

using namespace zvl;
using nlohmann::json;
using ::testing::HasSubstr;

// Compared whole with EXPECT_EQ, so the location prefix, the spelling and the quoted condition are
// all part of what the test expects. Moving the check to another line of the reader changes the
// text and has to be followed here.
constexpr const char* k_no_apply_order =
    "At libs/scene/zvl/scene/internal/scene_json_deserializer_2:213. `apply_order` key is mondatory in prefabs: "
    "config.contains(\"apply_order\")";
// Matched with HasSubstr, unlike the apply_order text, but it still contains the location and the
// condition, so the same edits to the reader would break it.
constexpr const char* k_no_scene =
    "At libs/scene/zvl/scene/internal/scene_json_deserializer_1:58. Malformed config.json: missing the required "
    "property 'scene'. You may be trying to load an effect for SDK v0.x which is not compatible with the SDK v1.x: "
    "scene_name_iter != config_json.end()";

// The conversion on its own, with the state it leaves.
class converting_reader : public scene_json_deserializer_2 {
public:
    using scene_json_deserializer_2::append_each_unique;
    using scene_json_deserializer_2::append_unique;
    using scene_json_deserializer_2::merge_section;
    using scene_json_deserializer_2::parse_prefab_config;
    using scene_json_deserializer_2::prefab;
    using scene_json_deserializer_2::scene_json_deserializer_2;

    // Calls convert_to_v1 directly, so no scene is built and the returned document can be
    // inspected. The script text that the conversion collects stays in the object and is read
    // through prologue() until the next call.
    json convert(const std::string& effect_url, const json& config)
    {
        // Nothing else in this class sets the effect's URL, so it is stored before the conversion
        // that runs right after it.
        m_effect_url = effect_url;
        return convert_to_v1(config);
    }
    const std::string& prologue() const { return m_script_prefix; }
};

// Lines of the text that begin with the prefix.
std::size_t lines_starting(const std::string& text, const std::string& prefix)
{
    // Steps from line start to line start. For "a\nb" and prefix "b", offset 0 does not match, the
    // newline at 1 moves the offset to 2, and that matches, giving 1. A trailing newline puts the
    // offset at the text's size, which ends the loop without counting an empty last line.
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
        if (text.compare(at, prefix.size(), prefix) == 0)
            ++count;
        // Without this exit, find would return npos on a last line that has no newline, npos + 1
        // would wrap to 0, and the scan would start over without end.
        if (text.find('\n', at) == std::string::npos)
            break;
    }
    return count;
}

// The values of a JSON value, itself included.
std::size_t values_in(const json& value)
{
    // Containers count as well as their contents: [0, 0, 0] gives 4, and a list of 100,000 numbers
    // gives 100,001.
    std::size_t count = 1;
    if (value.is_structured())
        for (const json& child : value)
            count += values_in(child);
    return count;
}

// Two readers are in play. load() results are read through preamble(), scene and reader, while
// convert() works on the separate converter member, whose text is read with converter.prologue().
// A test that mixes the two calls has to look at the matching side.
class config_format_2 : public test::config_fixture {
protected:
    // Writes the text as it stands, without parsing it, so a test can store broken JSON or a bare
    // placeholder. Repeating a name within a test replaces that prefab for later loads.
    void prefab(const std::string& name, const std::string& text)
    {
        write(effect_folder() / "zvl_prefabs" / name / "config.json", text);
    }
    // Same layout as an effect's own prefab but under the resource folder, for the lookup that
    // comes after the effect folder.
    void library_prefab(const std::string& name, const std::string& text)
    {
        write(resource_folder() / "zvl_prefabs" / name / "config.json", text);
    }
    std::string url() const { return "file://" + effect_folder().string() + "/"; }
    json convert(const std::string& text) { return converter.convert(url(), json::parse(text)); }
    // Gives the message of the exception that convert() throws, so tests can compare the exact
    // wording.
    std::string convert_failure(const std::string& text)
    {
        return test::failure_text([&] { convert(text); });
    }
    std::string preamble() const { return script ? script->preamble : "(no script)"; }

    converting_reader converter{{320, 240}};
};

// An entry of "faces" is indexed by its position: the first gets 0, which is both appended to the
// variable name and passed to the constructor. Settings follow in a separate call once the
// instance exists.
TEST_F(config_format_2, the_prologue_instantiates_each_prefab_then_hands_it_its_settings)
{
    prefab("face_beauty", R"({"apply_order": 1, "script": "zvl_prefabs/face_beauty/index.js"})");
    const std::string faces = R"({"version": "2.0", "scene": "v2", "faces": [{"face_beauty": {"smooth": 0.5}}]})";
    load(faces);
    EXPECT_EQ(preamble(), "zvl_face_beauty0 = new (require('zvl_prefabs/face_beauty/index.js').FaceBeauty)(0);\n"
                          "zvl_face_beauty0.setPrefabSettings({\"smooth\":0.5});\n");
    EXPECT_EQ(scene->get_name(), "v2");

    // The effect's own base wins over the library's and comes first.
    prefab("base", R"({"apply_order": 0, "script": "zvl_prefabs/base/index.js", "render_list": {"main": []}})");
    // The configuration text is unchanged and does not mention base, yet base is now instantiated.
    // It carries no index, so its variable has no number and its constructor takes no argument.
    load(faces);
    EXPECT_EQ(preamble(), "zvl_base = new (require('zvl_prefabs/base/index.js').Base)();\n"
                          "zvl_face_beauty0 = new (require('zvl_prefabs/face_beauty/index.js').FaceBeauty)(0);\n"
                          "zvl_face_beauty0.setPrefabSettings({\"smooth\":0.5});\n");
}

// The class name has to match what the prefab's module exports, since the prologue reads it as a
// property of the require() result.
TEST_F(config_format_2, class_names_drop_underscores_and_capitalise_what_follows_them)
{
    // In "my__effect_" the double underscore counts as one break and the trailing one vanishes. In
    // "x_1y" the character after the underscore is a digit, which has no capital, and the y behind
    // it stays small.
    const std::pair<const char*, const char*> cases[] = {
        {"my__effect_", "MyEffect"}, {"face_beauty", "FaceBeauty"}, {"a", "A"}, {"x_1y", "X1y"},
        {"_lead", "Lead"},           {"CamelCase", "CamelCase"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(format_2_checks::class_name(name), expected) << name;

    prefab("my__effect_", R"({"apply_order": 0, "script": "m.js"})");
    load(R"({"version": "2.1", "scene": "s", "my__effect_": {}})");
    // Only the class name is transformed; the variable keeps the prefab's name with all its
    // underscores. Empty settings produce no setPrefabSettings line.
    EXPECT_EQ(preamble(), "zvl_my__effect_ = new (require('m.js').MyEffect)();\n");
}

TEST_F(config_format_2, the_index_placeholder_is_replaced_only_inside_indexed_lists)
{
    // The bare @face_idx is not valid JSON, so the replacement has to happen in the text before it
    // is parsed. That is also why the same placeholder works both as a number and inside a string.
    prefab("face_beauty", R"({"apply_order": 1, "face": @face_idx, "name": "f@face_idx"})");
    // Empty entries still take up a position, so the third entry gets index 2. Null settings do
    // not stop the prefab from loading.
    const json document = convert(R"({"version": "2.0", "scene": "s", "faces": [{}, {}, {"face_beauty": null}]})");
    EXPECT_EQ(document.at("face"), 2);
    EXPECT_EQ(document.at("name"), "f2");

    // The expected wording is taken from the JSON library instead of being written out. The
    // message includes the position of the error, so this text must stay identical to the prefab's
    // text above.
    const std::string parser_message = test::failure_text([] {
        // The last two arguments turn exceptions on and let comments be skipped.
        const json parsed =
            json::parse(R"({"apply_order": 1, "face": @face_idx, "name": "f@face_idx"})", nullptr, true, true);
    });
    // An empty message would mean that the text had parsed, and the comparison below would then no
    // longer test a parse error.
    ASSERT_FALSE(parser_message.empty());
    EXPECT_EQ(convert_failure(R"({"version": "2.0", "scene": "s", "face_beauty": {}})"),
              "face_beauty/config.json: " + parser_message);
}

// No base prefab is written here, so the camera image and the main list come from the conversion's
// own default.
TEST_F(config_format_2, the_built_in_base_shows_the_camera_with_an_empty_main_list)
{
    load(R"({"version": "2.0", "scene": "v2"})");
    EXPECT_EQ(preamble(), "");
    // Stops the test here, because the checks below dereference the optional.
    ASSERT_TRUE(script.has_value());
    EXPECT_EQ(script->type, "latest");
    EXPECT_EQ(script->entry_point, "");
    ASSERT_NE(scene->get_render_list(), nullptr);
    EXPECT_EQ(scene->get_render_list()->get_name(), "main");
    // The list exists but holds no tasks, while the camera image is registered all the same.
    EXPECT_EQ(scene->get_render_list()->get_tasks_count(), 0);
    EXPECT_EQ(reader.images().count("camera"), 1u);

    // Comparing the whole document also catches members that should not be there: the version is
    // not carried over, while the base's apply_order of 0 is.
    const json document = convert(R"({"version": "2.0", "scene": "v2"})");
    EXPECT_EQ(document, json::parse(R"({"apply_order": 0, "scene": "v2", "script": {"type": "latest"},
        "assets": {"images": {"camera": {"type": "procedural_texture", "algorithm": "camera_composer"}}},
        "render_list": {"main": []}, "main_camera": {"adjust_znear": 0.0, "adjust_zfar": 0.0}})"));

    // The entry script joins only when the effect folder has one.
    write(effect_folder() / "config.js", "");
    load(R"({"version": "2.0", "scene": "v2"})");
    ASSERT_TRUE(script.has_value());
    EXPECT_EQ(script->entry_point, "config.js");
}

TEST_F(config_format_2, the_front_door_sends_other_versions_to_the_format_1_reader)
{
    // A format-1 configuration without a script leaves the optional empty, where format 2 fills it
    // even when there is no entry script.
    load(R"({"version": "1.5", "scene": "one"})");
    EXPECT_EQ(scene->get_name(), "one");
    EXPECT_FALSE(script.has_value());
    // Nothing stored to compare with: any text reloads, JSON or not.
    EXPECT_FALSE(reader.compare_config(R"({"version": "1.5", "scene": "one"})"));
    EXPECT_FALSE(reader.compare_config("not json"));

    // Substrings are enough here, since a message may carry more around them. The second row has
    // both a missing scene and a missing prefab and expects the scene error, so the scene is
    // checked before prefabs are looked up.
    const std::pair<const char*, std::string> failures[] = {
        {R"({"version": "2.0"})", k_no_scene},
        {R"({"version": "2.0", "faces": [{"missing": {}}]})", k_no_scene},
        {R"({"version": 2, "scene": "s"})", "[json.exception.type_error.302] type must be string, but is number"},
        {R"({"version": "2.0", "scene": "s", "faces": {"face_beauty": {}}})", "prefab list `faces` must be an array"},
        {R"({"version": "2.0", "scene": "s", "sprites": 3})", "prefab list `sprites` must be an array"},
        {R"({"version": "2.0", "scene": "s", "missing": {}})", "zvl_prefabs/missing/config.json"},
    };
    for (const auto& [text, expected] : failures) {
        SCOPED_TRACE(text);
        EXPECT_THAT(load_failure(text), HasSubstr(expected));
    }

    prefab("no_order", R"({"script": "x.js"})");
    EXPECT_EQ(load_failure(R"({"version": "2.0", "scene": "s", "no_order": {}})"), k_no_apply_order);
    // An array parses without error but has no members, so it is reported like an object that
    // lacks the key.
    prefab("not_object", R"([1, 2])");
    EXPECT_EQ(load_failure(R"({"version": "2.0", "scene": "s", "not_object": {}})"), k_no_apply_order);
    // The order may come from a parameter; another type is the library's error.
    prefab("by_parameter", R"({"@apply_order": 3})");
    // The empty settings leave the default of 3 in place, and the required key is found although
    // the file spells it with an "@".
    EXPECT_NO_THROW(load(R"({"version": "2.0", "scene": "s", "by_parameter": {}})"));
    prefab("text_order", R"({"apply_order": "1"})");
    EXPECT_EQ(load_failure(R"({"version": "2.0", "scene": "s", "text_order": {}})"),
              "[json.exception.type_error.302] type must be number, but is string");
}

// Fractions are cut toward zero, so -2.9 gives -2. The integer 4294967297 is 2^32 + 1 and keeps
// its low 32 bits, which gives 1, whereas a floating-point value out of range stops at the nearest
// limit. Booleans count as 1 and 0.
TEST_F(config_format_2, apply_orders_read_as_32_bit_integers)
{
    const std::pair<const char*, std::int32_t> cases[] = {
        {"1", 1},
        {"-3", -3},
        {"2.9", 2},
        {"-2.9", -2},
        {"true", 1},
        {"false", 0},
        {"4294967297", 1},
        {"1e300", std::numeric_limits<std::int32_t>::max()},
        {"-1e300", std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        converting_reader::prefab record;
        record.prefab_name = "p";
        record.config_text = std::string(R"({"apply_order": )") + text + "}";
        converter.parse_prefab_config(record);
        // Ends the test before an empty optional could be dereferenced in the next check.
        ASSERT_TRUE(record.apply_order.has_value());
        EXPECT_EQ(*record.apply_order, expected);
    }
}

// The result holds just the named section. Lists of the same name are joined with the document's
// entries first, and names found on one side are kept. When the document has no such section the
// result is an empty object, even if the configuration has one; when neither has it the result is
// null.
TEST_F(config_format_2, sections_keep_the_union_of_named_lists)
{
    struct merge_case {
        const char* document;
        const char* config;
        const char* expected;
    };
    const merge_case cases[] = {
        {R"({"hierarchy": {"root": ["a"]}})", R"({"hierarchy": {"root": ["a", "b"]}})", R"({"root": ["a", "b"]})"},
        {R"({"hierarchy": {"root": ["a"]}})", R"({"hierarchy": {"root": ["b"]}})", R"({"root": ["a", "b"]})"},
        {R"({"hierarchy": {"root": ["a"]}})", R"({"hierarchy": {"other": ["c"]}})",
         R"({"root": ["a"], "other": ["c"]})"},
        {R"({"hierarchy": {"root": ["a"]}})", R"({})", R"({"root": ["a"]})"},
        {R"({})", R"({"hierarchy": {"root": ["a"]}})", R"({})"},
        {R"({})", R"({})", R"(null)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.document) + " + " + c.config);
        EXPECT_EQ(converting_reader::merge_section(json::parse(c.document), json::parse(c.config), "hierarchy"),
                  json({{"hierarchy", json::parse(c.expected)}}));
    }

    // A default json value is null, and the first append turns it into an array. The integer 1 and
    // the float 1.0 compare equal, so the second append adds nothing.
    json list;
    converting_reader::append_unique(list, 1);
    converting_reader::append_unique(list, 1.0);
    converting_reader::append_unique(list, "b");
    EXPECT_EQ(list, json::parse(R"([1, "b"])"));
    json object = json::object({{"k", 1}});
    // Looking for a value works on an object too: 1 is already among its values, so nothing is
    // appended. Only a new value such as 2 reaches push_back, which the library refuses for
    // objects.
    converting_reader::append_unique(object, 1);
    EXPECT_EQ(test::failure_text([&] { converting_reader::append_unique(object, 2); }),
              "[json.exception.type_error.308] cannot use push_back() with object");
}

TEST_F(config_format_2, prefabs_merge_render_targets_and_hierarchies_into_the_document)
{
    prefab("p1", R"({"apply_order": 1, "render_targets": {"rt": ["a"]}, "hierarchy": {"root": ["x"]}})");
    prefab("p2", R"({"apply_order": 2, "render_targets": {"rt": ["a", "b"]}, "hierarchy": {"root": ["y"]}})");
    // The second prefab repeats "a", which stays single, and brings "b" and "y", which go to the
    // end. The document's apply_order ends up as p2's.
    const json document = convert(R"({"version": "2.0", "scene": "s", "p1": {}, "p2": {}})");
    EXPECT_EQ(document.at("render_targets"), json::parse(R"({"rt": ["a", "b"]})"));
    EXPECT_EQ(document.at("hierarchy"), json::parse(R"({"root": ["x", "y"]})"));
    EXPECT_EQ(document.at("apply_order"), 2);

    // Here each target is an object instead of a list. The value ["d"] is not among the first
    // target's values, so the merge tries to append to an object and the library's error comes
    // through.
    prefab("o1", R"({"apply_order": 1, "render_targets": {"rt": {"attachments": ["c"]}}})");
    prefab("o2", R"({"apply_order": 1, "render_targets": {"rt": {"attachments": ["d"]}}})");
    EXPECT_EQ(convert_failure(R"({"version": "2.0", "scene": "s", "o1": {}, "o2": {}})"),
              "[json.exception.type_error.308] cannot use push_back() with object");
    // Naming o1 a second time brings no new value, so no append to the object is tried and the
    // conversion succeeds.
    EXPECT_NO_THROW(convert(R"({"version": "2.0", "scene": "s", "o1": {}, "z": [{"o1": {}}]})"));
}

TEST_F(config_format_2, long_lists_merge_in_linear_time)
{
    // Two lists of 100,000 names that share half of them, as two prefabs'
    // hierarchies or render lists would hold them.
    constexpr std::size_t n = 100000;
    // Builds "e<from>" onward, count names in all, so overlapping ranges share exactly the names
    // in the overlap.
    auto names = [](std::size_t from, std::size_t count) {
        json list = json::array();
        for (std::size_t i = from; i < from + count; ++i)
            list.push_back("e" + std::to_string(i));
        return list;
    };
    const json document = {{"hierarchy", {{"root", names(0, n)}}}};
    // Starts at 50,000, so the first half repeats the document's names and the second half is new.
    // The union is n + n / 2, or 150,000 names in unbroken order, which the checks below compare
    // in full.
    const json config = {{"hierarchy", {{"root", names(n / 2, n)}}}};
    // Both merges run between the two readings; building the expected lists stays outside them.
    const auto start = test::thread_time();
    const json merged = converting_reader::merge_section(document, config, "hierarchy");
    json render_list = names(0, n);
    converting_reader::append_each_unique(render_list, names(n / 2, n));
    // Linear time is a fraction of this even on a busy machine; scanning the
    // whole list for each added name takes hours.
    EXPECT_LT(test::thread_time() - start, std::chrono::seconds(5));
    EXPECT_EQ(merged, json({{"hierarchy", {{"root", names(0, n + n / 2)}}}}));
    EXPECT_EQ(render_list, names(0, n + n / 2));

    // Equal as JSON is equal here, numbers of any kind and nested values
    // included; what was not there is added in order, once.
    json mixed = json::parse(R"([1, {"a": [2.0]}, "x"])");
    // 1.0 matches 1 and {"a": [2]} matches {"a": [2.0]}, so neither is added, and "y" goes in
    // once. A faster lookup keyed on the dumped text would fail here, because 1 and 1.0 print
    // differently.
    converting_reader::append_each_unique(mixed, json::parse(R"([1.0, {"a": [2]}, "y", "y", 3, null])"));
    EXPECT_EQ(mixed, json::parse(R"([1, {"a": [2.0]}, "x", "y", 3, null])"));
}

TEST_F(config_format_2, prefab_texts_are_held_to_the_configuration_bounds)
{
    // The leading 0 and 100,000 more make 100,001 elements, one past the bound. The
    // 4,097-character name below is likewise one past its own.
    std::string long_array = "[0";
    for (int i = 0; i < 100000; ++i)
        long_array += ",0";
    long_array += "]";
    prefab("long", R"({"apply_order": 1, "hierarchy": {"root": )" + long_array + "}}");
    EXPECT_EQ(convert_failure(R"({"version": "2.0", "scene": "s", "long": {}})"), "array longer than 100000 in root");
    prefab("named", R"({"apply_order": 1, "entities": {")" + std::string(4097, 'n') + R"(": {}}})");
    EXPECT_EQ(convert_failure(R"({"version": "2.0", "scene": "s", "named": {}})"), "name longer than 4096 in entities");
    // A setting is merged with the prefab: it is held to the same bounds.
    prefab("set", R"({"apply_order": 1, "@list": []})");
    // The message names the key as "list", without its "@", which is the form it has once the
    // setting has been merged into the prefab.
    EXPECT_EQ(convert_failure(R"({"version": "2.0", "scene": "s", "set": {"@list": )" + long_array + "}}"),
              "array longer than 100000 in list");
    EXPECT_NO_THROW(convert(R"({"version": "2.0", "scene": "s", "set": {"@list": [1, 2]}})"));
}

// "early" has the lower order, so its y and x come first; of late's entries the x is already there
// and only z is added. For equal orders load order decides, and JSON objects are iterated by
// sorted key, so tie_a loads before tie_b although the text names tie_b first.
TEST_F(config_format_2, render_lists_join_by_apply_order_then_load_order)
{
    prefab("late", R"({"apply_order": 2, "render_list": {"L": [{"layer": "x"}, {"layer": "z"}]}})");
    prefab("early", R"({"apply_order": 1, "render_list": {"L": [{"layer": "y"}, {"layer": "x"}]}})");
    prefab("tie_a", R"({"apply_order": 5, "render_list": {"M": [{"layer": "a"}]}})");
    prefab("tie_b", R"({"apply_order": 5, "render_list": {"M": [{"layer": "b"}]}})");
    const json document =
        convert(R"({"version": "2.0", "scene": "s", "late": {}, "early": {}, "tie_b": {}, "tie_a": {}})");
    EXPECT_EQ(document.at("render_list"), json::parse(R"({"main": [],
        "L": [{"layer": "y"}, {"layer": "x"}, {"layer": "z"}], "M": [{"layer": "a"}, {"layer": "b"}]})"));
}

// A key beginning with "@" in the prefab declares a parameter and its default; the output has the
// key without the "@". Settings must use the "@" spelling too, so plain "color" in the second row
// changes nothing. Settings are flat: "@size" reaches the parameter inside "nested" directly.
TEST_F(config_format_2, parameters_take_their_settings_or_their_defaults)
{
    prefab("colored", R"({"apply_order": 1, "@color": [1, 0, 0], "nested": {"@size": 2, "keep": true}})");
    struct parameter_case {
        const char* settings;
        const char* color;
        int size;
    };
    const parameter_case cases[] = {
        {R"({"@color": [0, 1, 0]})", "[0, 1, 0]", 2},
        {R"({"color": [0, 1, 0]})", "[1, 0, 0]", 2},
        {R"(null)", "[1, 0, 0]", 2},
        {R"({"@size": 7})", "[1, 0, 0]", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        const json document =
            convert(std::string(R"({"version": "2.0", "scene": "s", "colored": )") + c.settings + "}");
        EXPECT_EQ(document.at("color"), json::parse(c.color));
        EXPECT_FALSE(document.contains("@color"));
        EXPECT_EQ(document.at("nested"), json({{"size", c.size}, {"keep", true}}));
    }
}

// Each adjustment is the maximum over the prefabs and the default of 0, so negative values never
// show. In the first case 0.05 beats 0.02, and true counts as 1.
TEST_F(config_format_2, the_camera_keeps_the_largest_adjustments)
{
    prefab("near_a", R"({"apply_order": 1, "main_camera": {"adjust_znear": 0.02, "zoom": 3}})");
    prefab("near_b", R"({"apply_order": 1, "main_camera": {"adjust_znear": 0.05, "adjust_zfar": true}})");
    prefab("negative", R"({"apply_order": 1, "main_camera": {"adjust_znear": -1, "adjust_zfar": -1}})");
    json document = convert(R"({"version": "2.0", "scene": "s", "near_a": {}, "near_b": {}})");
    EXPECT_FLOAT_EQ(document.at("main_camera").at("adjust_znear").get<float>(), 0.05f);
    EXPECT_FLOAT_EQ(document.at("main_camera").at("adjust_zfar").get<float>(), 1.0f);
    // Only the two adjustments survive the merge; near_a's zoom is dropped.
    EXPECT_EQ(document.at("main_camera").size(), 2u);
    document = convert(R"({"version": "2.0", "scene": "s", "negative": {}})");
    EXPECT_EQ(document.at("main_camera"), json::parse(R"({"adjust_znear": 0.0, "adjust_zfar": 0.0})"));
}

// A dependency takes the index of the instance that needs it, so each face gets its own d ahead of
// its own user. The base stays single and unnumbered although d names it. Settings calls come
// after all the constructors and go to the listed prefab, not to its dependencies.
TEST_F(config_format_2, dependencies_load_before_each_instance_and_cycles_fail)
{
    prefab("d", R"({"apply_order": 1, "script": "d.js", "depends": ["base"]})");
    prefab("user", R"({"apply_order": 1, "script": "u.js", "depends": "d"})");
    prefab("base", R"({"apply_order": 0, "script": "b.js", "render_list": {"main": []}})");
    convert(R"({"version": "2.0", "scene": "s", "faces": [{"user": {"k": 1}}, {"user": {"k": 2}}]})");
    EXPECT_EQ(converter.prologue(), "zvl_base = new (require('b.js').Base)();\n"
                                    "zvl_d0 = new (require('d.js').D)(0);\n"
                                    "zvl_user0 = new (require('u.js').User)(0);\n"
                                    "zvl_d1 = new (require('d.js').D)(1);\n"
                                    "zvl_user1 = new (require('u.js').User)(1);\n"
                                    "zvl_user0.setPrefabSettings({\"k\":1});\n"
                                    "zvl_user1.setPrefabSettings({\"k\":2});\n");

    prefab("a", R"({"apply_order": 1, "depends": ["b"]})");
    // "depends" may be a string, an array or an object. For an object the values are the names, so
    // "x" plays no part and b depends on a. The cycle message lists the chain from the first
    // prefab to the repeated one.
    prefab("b", R"({"apply_order": 1, "depends": {"x": "a"}})");
    prefab("self", R"({"apply_order": 1, "depends": "self"})");
    EXPECT_EQ(convert_failure(R"({"version": "2.0", "scene": "s", "a": {}})"), "prefab dependency cycle: a -> b -> a");
    EXPECT_EQ(convert_failure(R"({"version": "2.0", "scene": "s", "self": {}})"),
              "prefab dependency cycle: self -> self");
    prefab("bad_dep", R"({"apply_order": 1, "depends": [1]})");
    EXPECT_EQ(convert_failure(R"({"version": "2.0", "scene": "s", "bad_dep": {}})"),
              "[json.exception.type_error.302] type must be string, but is number");
}

// The same converter finds the effect's file on the second call, so prefab texts and their
// locations are not kept from one conversion to the next.
TEST_F(config_format_2, prefabs_resolve_in_the_effect_folder_then_the_resource_folders)
{
    library_prefab("shared", R"({"apply_order": 1, "from": "library"})");
    EXPECT_EQ(convert(R"({"version": "2.0", "scene": "s", "shared": {}})").at("from"), "library");
    prefab("shared", R"({"apply_order": 1, "from": "effect"})");
    EXPECT_EQ(convert(R"({"version": "2.0", "scene": "s", "shared": {}})").at("from"), "effect");
}

// Settings lines for variables no instance line made would stop the whole
// prologue, and the entry script with it, at a ReferenceError.
TEST_F(config_format_2, settings_lines_go_only_to_instances_the_prologue_created)
{
    // No script means no variable, so "plain" gets no settings line even with settings given.
    // "author" holds a string and is passed over without looking for a prefab of that name.
    prefab("plain", R"({"apply_order": 1})");
    prefab("scripted", R"({"apply_order": 1, "script": "s.js"})");
    // "list" is not indexed, so its "scripted" is created under the same variable name, with
    // different settings making it a second instance. Only the top-level member's settings are
    // sent.
    convert(R"({"version": "2.0", "scene": "s", "author": "x", "plain": {"k": 1}, "scripted": {"k": 2},
                "list": [{"scripted": {"k": 3}}], "sounds": [{"plain": 4}]})");
    EXPECT_EQ(converter.prologue(), "zvl_scripted = new (require('s.js').Scripted)();\n"
                                    "zvl_scripted = new (require('s.js').Scripted)();\n"
                                    "zvl_scripted.setPrefabSettings({\"k\":2});\n");
}

TEST_F(config_format_2, unsafe_names_and_scripts_fail_before_any_file_is_read)
{
    // A base that could not be read: any read before the check would fail
    // with its parse error instead.
    prefab("base", "{ not json");
    // These two names pass as folder names and fail only further down, where a script makes them
    // part of an identifier.
    prefab("3d", R"({"apply_order": 1, "script": "x.js"})");
    prefab("dash-ed", R"({"apply_order": 1, "script": "x.js"})");
    // The limit is 64 characters, so 65 is the first length refused. In the last row the entry is
    // a string, not an object, and is reported with an empty name.
    const std::pair<std::string, std::string> cases[] = {
        {R"("../x": {})", R"(invalid prefab name: "../x")"},
        {R"("a/b": {})", R"(invalid prefab name: "a/b")"},
        {R"("": {})", R"(invalid prefab name: "")"},
        {"\"" + std::string(65, 'n') + "\": {}", "invalid prefab name: \"" + std::string(65, 'n') + "\""},
        {R"("faces": [{"../x": {}}])", R"(invalid prefab name: "../x")"},
        {R"("list": [{"a b": {}}])", R"(invalid prefab name: "a b")"},
        {R"("list": ["str"])", R"(invalid prefab name: "")"},
    };
    for (const auto& [members, expected] : cases) {
        SCOPED_TRACE(members);
        EXPECT_EQ(load_failure(R"({"version": "2.0", "scene": "s", )" + members + "}"), expected);
    }
    EXPECT_NO_THROW(format_2_checks::check_name(std::string(64, 'n')));

    // With a script the name is also a variable and a class name.
    std::filesystem::remove_all(effect_folder() / "zvl_prefabs" / "base");
    // The prologue puts the script path between single quotes, so a quote in the path would end
    // the string early and the rest would run as code.
    prefab("evil", R"({"apply_order": 1, "script": "x');evil('"})");
    // The doubled backslash leaves an escape in the file that JSON turns into a real line break,
    // which a quoted JavaScript string cannot contain.
    prefab("newline", "{\"apply_order\": 1, \"script\": \"x\\n.js\"}");
    prefab("uses", R"({"apply_order": 1, "depends": ["../x"]})");
    const std::pair<const char*, const char*> scripted[] = {
        {"3d", R"(invalid prefab name: "3d")"},     {"dash-ed", R"(invalid prefab name: "dash-ed")"},
        {"evil", "invalid script in prefab evil"},  {"newline", "invalid script in prefab newline"},
        {"uses", R"(invalid prefab name: "../x")"},
    };
    for (const auto& [name, expected] : scripted) {
        SCOPED_TRACE(name);
        EXPECT_EQ(convert_failure(std::string(R"({"version": "2.0", "scene": "s", ")") + name + "\": {}}"), expected);
        // The name and script checks come before the instance line is added, and with the base
        // folder removed nothing else contributes a line.
        EXPECT_EQ(converter.prologue(), "");
    }
}

TEST_F(config_format_2, a_second_load_starts_from_a_fresh_conversion)
{
    prefab("base", R"({"apply_order": 0, "script": "b.js", "render_list": {"main": []}})");
    prefab("p", R"({"apply_order": 1, "script": "p.js", "depends": "base"})");
    const std::string text = R"({"version": "2.0", "scene": "s", "faces": [{"p": {"v": 1}}]})";
    load(text);
    const std::string first = preamble();
    EXPECT_EQ(first, "zvl_base = new (require('b.js').Base)();\n"
                     "zvl_p0 = new (require('p.js').P)(0);\n"
                     "zvl_p0.setPrefabSettings({\"v\":1});\n");
    // Text left over from the first load would show up here as every line appearing twice.
    load(text);
    EXPECT_EQ(preamble(), first);
    // A format-1 load that follows carries no prologue either.
    load(R"({"scene": "one", "script": {"type": "latest"}})");
    EXPECT_EQ(preamble(), "");
}

TEST_F(config_format_2, documents_nested_too_deeply_are_refused_before_they_are_copied)
{
    // nested(2) is "[[]]": the innermost array is empty and counts as a level. Copying a JSON
    // value recurses once per level, which is what makes 10,000 levels a problem.
    const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    EXPECT_EQ(load_failure(R"({"version": "2.0", "scene": "s", "deep": )" + nested(10000) + "}"),
              "configuration nested too deeply");
    // 256 levels pass, one more does not.
    EXPECT_NO_THROW(format_2_checks::check_depth(json::parse(nested(256))));
    EXPECT_EQ(test::failure_text([&] { format_2_checks::check_depth(json::parse(nested(257))); }),
              "configuration nested too deeply");
    // A plain number has no levels at all and passes.
    EXPECT_NO_THROW(format_2_checks::check_depth(json(5)));
    prefab("deep", R"({"apply_order": 1, "v": )" + nested(10000) + "}");
    EXPECT_EQ(load_failure(R"({"version": "2.0", "scene": "s", "deep": {}})"), "configuration nested too deeply");
    // The prefab's own object is the first level, so 255 arrays inside it reach exactly 256.
    prefab("deep_ok", R"({"apply_order": 1, "v": )" + nested(255) + "}");
    EXPECT_NO_THROW(convert(R"({"version": "2.0", "scene": "s", "deep_ok": {}})"));

    prefab("p", R"({"apply_order": 1, "script": "p.js"})");
    // Gives the reader a stored format-2 configuration to compare with; without one,
    // compare_config returns false even for text that is not JSON.
    load(R"({"version": "2.0", "scene": "s", "p": {}})");
    EXPECT_EQ(test::failure_text([&] { reader.compare_config(R"({"version": "2.0", "p": )" + nested(10000) + "}"); }),
              "configuration nested too deeply");
    EXPECT_EQ(test::failure_text([&] { reader.set_prefab_settings(R"({"p": )" + nested(10000) + "}"); }),
              "configuration nested too deeply");
}

// A dependency named again with the same index and settings adds nothing:
// each prefab file is read once, and a prefab naming another three times,
// two levels deep, loads its leaf once instead of nine times.
TEST_F(config_format_2, prefabs_are_read_once_and_repeated_dependencies_load_once)
{
    prefab("p0", R"({"apply_order": 1, "depends": ["p1", "p1", "p1"]})");
    prefab("p1", R"({"apply_order": 1, "depends": ["p2", "p2", "p2"]})");
    prefab("p2", R"({"apply_order": 1, "script": "leaf.js", "render_list": {"main": [{"layer": "l"}]}})");
    // The watches are set up before the conversion, since only opens that happen afterwards can be
    // counted.
    test::file_opens opens;
    for (const char* name : {"p0", "p1", "p2"})
        opens.watch(effect_folder() / "zvl_prefabs" / name);
    // p0 is named twice with equal settings, once at the top level and once in a list without
    // indexes, so both mean the same configuration. Only p2 has a script, which leaves a single
    // line in the prologue.
    const json document = convert(R"({"version": "2.0", "scene": "s", "p0": {"k": 1}, "list": [{"p0": {"k": 1}}]})");
    for (const char* name : {"p0", "p1", "p2"})
        EXPECT_EQ(opens.count(effect_folder() / "zvl_prefabs" / name / "config.json"), 1u) << name;
    EXPECT_EQ(converter.prologue(), "zvl_p2 = new (require('leaf.js').P2)();\n");
    EXPECT_EQ(document.at("render_list"), json::parse(R"({"main": [{"layer": "l"}]})"));

    // Other settings or another index make another configuration: the
    // dependency loads again for each.
    const std::pair<const char*, std::size_t> cases[] = {
        {R"("p0": {"k": 1}, "list": [{"p0": {"k": 2}}])", 2},
        {R"("faces": [{"p0": {}}, {"p0": {}}, {"p0": {}}])", 3},
        {R"("list": [{"p1": null}, {"p1": null}, {"p0": null}])", 1},
    };
    for (const auto& [members, loads] : cases) {
        SCOPED_TRACE(members);
        convert(std::string(R"({"version": "2.0", "scene": "s", )") + members + "}");
        // The prefix has no index or space after it, so it matches zvl_p2 as well as zvl_p20,
        // zvl_p21 and zvl_p22.
        EXPECT_EQ(lines_starting(converter.prologue(), "zvl_p2"), loads);
    }
}

// A setting holding its own "@" key would be copied into itself without
// end; each copy a setting brings counts toward one bound per load.
TEST_F(config_format_2, parameters_naming_themselves_or_expanding_without_bound_are_refused)
{
    // "junk" names each parameter once so that the settings get expanded. The second row below
    // shows that the search follows keys inside nested objects and arrays, and the message gives
    // the path it took.
    prefab("p", R"({"apply_order": 1, "junk": {"@x": 0, "@y": 0, "@@x": 0}})");
    const std::pair<const char*, const char*> refused[] = {
        {R"({"@x": {"@x": 1}})", "prefab parameter cycle in p: @x -> @x"},
        {R"({"@x": {"k": [{"@y": 1}]}, "@y": {"@x": 2}})", "prefab parameter cycle in p: @x -> @y -> @x"},
        {R"({"@@x": {"@@x": 1}})", "prefab parameter cycle in p: @@x -> @@x"},
    };
    for (const auto& [settings, expected] : refused) {
        SCOPED_TRACE(settings);
        EXPECT_EQ(convert_failure(std::string(R"({"version": "2.0", "scene": "s", "p": )") + settings + "}"), expected);
    }
    // A setting may name others that do not lead back to it.
    EXPECT_EQ(convert(R"({"version": "2.0", "scene": "s", "p": {"@x": {"@y": 1}, "@y": [2]}})").at("junk"),
              json::parse(R"({"x": {"y": [2]}, "y": [2]})"));

    // A list of 100,000 numbers copied for each "@list" that names it:
    // nine copies are 900,009 values, a tenth passes the bound.
    std::string numbers = "[0";
    // Starts at 1, so the list has exactly 100,000 elements and stays within the array bound. That
    // leaves the expansion bound as the one being tested.
    for (int i = 1; i < 100000; ++i)
        numbers += ",0";
    numbers += "]";
    std::string names;
    for (int copy = 0; copy < 10; ++copy)
        names += R"(, "c)" + std::to_string(copy) + R"(": {"@list": 0})";
    // The members are one string in which each begins with a comma; cutting before the last of
    // them leaves c0 to c8.
    prefab("nine", R"({"apply_order": 1)" + names.substr(0, names.rfind(", \"c9\"")) + "}");
    prefab("ten", R"({"apply_order": 1)" + names + "}");
    const json document = convert(R"({"version": "2.0", "scene": "s", "nine": {"@list": )" + numbers + "}}");
    std::size_t copied = 0;
    for (int copy = 0; copy < 9; ++copy)
        copied += values_in(document.at("c" + std::to_string(copy)).at("list"));
    // Nine times 100,001, since each list counts as a value besides its numbers. A tenth copy
    // makes 1,000,010 and passes the limit of 1,000,000.
    EXPECT_EQ(copied, 900009u);
    EXPECT_EQ(convert_failure(R"({"version": "2.0", "scene": "s", "ten": {"@list": )" + numbers + "}}"),
              "settings of prefab ten expand to more than 1000000 values");

    // Settings of 1 KB whose "@a<i>" names "@a<i+1>" twice, 30 levels: a
    // billion copies, refused at the bound.
    json settings = json::object();
    // Each level points only to the next, so there is no cycle to find. The copies double at every
    // step and reach 2^30 at "@a30", so the work has to stop while expanding, not after the result
    // is built.
    for (int level = 0; level < 30; ++level) {
        const std::string next = "@a" + std::to_string(level + 1);
        settings["@a" + std::to_string(level)] = {{"r0", {{next, 0}}}, {"r1", {{next, 0}}}};
    }
    settings["@a30"] = 1;
    prefab("doubling", R"({"apply_order": 1, "junk": {"@a0": 0}})");
    EXPECT_EQ(convert_failure(R"({"version": "2.0", "scene": "s", "doubling": )" + settings.dump() + "}"),
              "settings of prefab doubling expand to more than 1000000 values");
}

// A prefab of 25,001 entities listed ten times: the fourth instance passes
// the reader's bound, and the conversion stops there.
TEST_F(config_format_2, the_entity_bound_holds_while_prefabs_are_merged)
{
    std::string entities;
    // The index in each name makes entities differ between instances, for example f0_7 and f1_7.
    // Equal names would merge and the total would stay at 25,001.
    for (int i = 0; i <= 25000; ++i)
        entities += (i == 0 ? "" : ",") + std::string(R"("f@face_idx_)") + std::to_string(i) + R"(": {})";
    prefab("f", R"({"apply_order": 2, "script": "f.js", "entities": {)" + entities + "}}");
    std::string faces = R"({"f": {}})";
    for (int i = 1; i < 10; ++i)
        faces += R"(, {"f": {}})";
    // Three instances bring 75,003 entities and the fourth 100,004, so the limit is passed well
    // before the tenth.
    EXPECT_EQ(convert_failure(R"({"version": "2.0", "scene": "s", "faces": [)" + faces + "]}"),
              "more than 100000 entities");
    // An instance's line is written before its entities are counted, so the fourth line is there
    // although the fourth merge fails. Empty settings add no lines that the prefix could also
    // match.
    EXPECT_EQ(lines_starting(converter.prologue(), "zvl_f"), 4u);
    EXPECT_EQ(load_failure(R"({"version": "2.0", "scene": "s", "faces": [)" + faces + "]}"),
              "more than 100000 entities");
}

} // namespace
