/*
 * Loads configurations with a script section and checks the description handed to the caller and
 * kept by the reader. The type must be a known name in exact case; the "rigo" and "legacy" types
 * also carry entity data for older effects. A load describes the script without queueing any work,
 * and a failed one leaves earlier descriptions as they were.
 */
#include "config_test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zvl/interfaces/entity.hpp>

#include <string>
#include <vector>

namespace {

using namespace zvl;

constexpr const char* k_prefix = "At libs/scene/zvl/scene/internal/scene_json_deserializer_1:";

class config_script : public test::config_fixture {
protected:
    // The script text is inserted as raw JSON, so a row can supply any JSON value, not just an
    // object.
    std::string with_script(const std::string& script) { return R"({"scene": "s", "script": )" + script + "}"; }
};

TEST_F(config_script, bad_sections_fail_the_load_without_a_script)
{
    const std::string no_type =
        std::string(k_prefix) + "1678. Unspecified type in script.: type != script->second.end()";
    // A section that is no object, such as 5, fails like one without a type. "Scene" is refused
    // while "scene" loads in the next test, since the type is compared with case.
    const std::pair<const char*, std::string> cases[] = {
        {R"({})", no_type},
        {R"(5)", no_type},
        {R"({"entry_point": "main.js"})", no_type},
        {R"({"type": "Scene"})", std::string(k_prefix) + "1711. invalid script type: Scene"},
        {R"({"type": ""})", std::string(k_prefix) + "1711. invalid script type: "},
        {R"({"type": "Rigo"})", std::string(k_prefix) + "1711. invalid script type: Rigo"},
    };
    for (const auto& [script_text, expected] : cases) {
        SCOPED_TRACE(script_text);
        EXPECT_EQ(load_failure(with_script(script_text)), expected);
        EXPECT_FALSE(script.has_value());
        // The caller's script and the reader's own copy are separate, so both are checked.
        EXPECT_FALSE(reader.script().has_value());
        EXPECT_TRUE(queue.empty());
    }
    // Values of the wrong JSON type raise the library's error instead, even when the type itself
    // is valid and only the entry point is wrong.
    for (const char* script_text : {R"({"type": 1})", R"({"type": "latest", "entry_point": ["main.js"]})"}) {
        SCOPED_TRACE(script_text);
        EXPECT_THAT(load_failure<nlohmann::json::type_error>(with_script(script_text)),
                    ::testing::HasSubstr("type must be string"));
    }
}

TEST_F(config_script, the_section_is_described_as_written_and_queues_nothing)
{
    struct described {
        const char* section;
        const char* type;
        const char* entry_point;
    };
    const described cases[] = {
        {R"({"type": "scene", "entry_point": "main.js"})", "scene", "main.js"},
        {R"({"type": "latest"})", "latest", ""},
        {R"({"entry_point": "a/b.js", "type": "latest"})", "latest", "a/b.js"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        // Without the reset, a script left by the previous row would satisfy the check after the
        // load.
        script.reset();
        load(with_script(c.section));
        ASSERT_TRUE(script.has_value());
        EXPECT_EQ(script->type, c.type);
        EXPECT_EQ(script->entry_point, c.entry_point);
        EXPECT_EQ(script->preamble, "");
        // Plain types carry no legacy data, so a null pointer here is normal and users of the
        // description must test for it.
        EXPECT_EQ(script->legacy, nullptr);
        ASSERT_TRUE(reader.script().has_value());
        EXPECT_EQ(reader.script()->entry_point, c.entry_point);
        EXPECT_TRUE(queue.empty());
    }
}

class config_legacy_script : public config_script, public ::testing::WithParamInterface<const char*> {};

TEST_P(config_legacy_script, carries_the_flagged_entities_in_load_order)
{
    const std::string type = GetParam();
    // Entities count only if the flag is true: "x" sets it to false and "y" leaves it out, so the
    // list is "s0", "s1".
    load(R"({"scene": "s", "entities": {
             "s0": {"add_to_legacy_entities_list": true}, "s1": {"add_to_legacy_entities_list": true},
             "x": {"add_to_legacy_entities_list": false}, "y": {}},
         "script": {"type": ")" +
         type + R"(", "entry_point": "main.js"}})");
    ASSERT_TRUE(script.has_value());
    EXPECT_EQ(script->type, type);
    EXPECT_EQ(script->entry_point, "main.js");
    // Must be an ASSERT, because the loop below dereferences the pointer.
    ASSERT_NE(script->legacy, nullptr);
    std::vector<std::string> slots;
    for (const auto& entity : script->legacy->entities)
        slots.push_back(entity->get_name());
    EXPECT_EQ(slots, (std::vector<std::string>{"s0", "s1"}));
    EXPECT_TRUE(script->legacy->face_materials.empty());
    EXPECT_TRUE(script->legacy->face_entities.empty());
    // The address is the one given to the load, with its closing slash kept.
    EXPECT_EQ(script->legacy->effect_url, "file://" + effect_folder().string() + "/");
    EXPECT_TRUE(queue.empty());
}

INSTANTIATE_TEST_SUITE_P(types, config_legacy_script, ::testing::Values("rigo", "legacy"));

TEST_F(config_script, a_failed_load_leaves_the_script_of_the_last_good_one)
{
    load(with_script(R"({"type": "latest", "entry_point": "main.js"})"));
    EXPECT_EQ(load_failure(with_script(R"({"type": "Legacy"})")),
              std::string(k_prefix) + "1711. invalid script type: Legacy");
    // A script being present does not mean that the latest load succeeded: after a failure both
    // copies still describe the previous one.
    ASSERT_TRUE(script.has_value());
    EXPECT_EQ(script->type, "latest");
    EXPECT_EQ(script->entry_point, "main.js");
    ASSERT_TRUE(reader.script().has_value());
    EXPECT_EQ(reader.script()->type, "latest");
}

} // namespace
