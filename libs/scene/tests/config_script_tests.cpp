#include "config_test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace zvl;
using ::testing::EndsWith;

constexpr const char* k_prefix = "At libs/scene/zvl/scene/internal/scene_json_deserializer_1:";

class config_script : public test::config_fixture {
protected:
    std::string with_script(const std::string& script) { return R"({"scene": "s", "script": )" + script + "}"; }
};

TEST_F(config_script, bad_sections_fail_the_load_without_an_engine)
{
    const std::string no_type =
        std::string(k_prefix) + "1678. Unspecified type in script.: type != script->second.end()";
    const std::pair<const char*, std::string> cases[] = {
        {R"({})", no_type},
        {R"(5)", no_type},
        {R"({"entry_point": "main.js"})", no_type},
        {R"({"type": "Scene"})", std::string(k_prefix) + "1711. invalid script type: Scene"},
        {R"({"type": ""})", std::string(k_prefix) + "1711. invalid script type: "},
        {R"({"type": "rigo"})", "legacy scripts are not available in this build"},
        {R"({"type": "legacy", "entry_point": "main.js"})", "legacy scripts are not available in this build"},
    };
    for (const auto& [script, expected] : cases) {
        SCOPED_TRACE(script);
        EXPECT_EQ(load_failure(with_script(script)), expected);
        EXPECT_EQ(script_engine, nullptr);
        EXPECT_TRUE(queue.empty());
    }
    for (const char* script : {R"({"type": 1})", R"({"type": "latest", "entry_point": ["main.js"]})"}) {
        SCOPED_TRACE(script);
        EXPECT_THAT(load_failure<nlohmann::json::type_error>(with_script(script)),
                    ::testing::HasSubstr("type must be string"));
    }
}

TEST_F(config_script, the_entry_script_runs_once_in_the_first_activation_phase)
{
    write(effect_folder() / "main.js", "zvl.scene.setName(zvl.scene.getName() + ' entry');");
    load(with_script(R"({"type": "scene", "entry_point": "main.js"})"));
    ASSERT_NE(script_engine, nullptr);
    EXPECT_EQ(script_engine->script_type, "scene");
    EXPECT_EQ(script_engine->entry_point, "main.js");
    EXPECT_EQ(scene->get_name(), "s");

    run_activation_phase(queue, 0);
    EXPECT_EQ(scene->get_name(), "s");
    run_activation_phase(queue, 1);
    EXPECT_EQ(scene->get_name(), "s entry");
    EXPECT_TRUE(queue.empty());
}

TEST_F(config_script, latest_without_an_entry_point_evaluates_nothing)
{
    load(with_script(R"({"type": "latest"})"));
    ASSERT_NE(script_engine, nullptr);
    EXPECT_EQ(script_engine->script_type, "latest");
    EXPECT_EQ(script_engine->run_entry_script().type(), js::val_type::null);
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.top().phase, 1);

    // A failed load leaves the engine of the last good one in place.
    auto* first = script_engine.get();
    EXPECT_EQ(load_failure(with_script(R"({"type": "legacy"})")), "legacy scripts are not available in this build");
    EXPECT_EQ(script_engine.get(), first);
}

TEST_F(config_script, an_entry_point_outside_the_effect_fails_the_activation)
{
    write(folder.path() / "outside.js", "zvl.scene.setName('outside');");
    for (const char* entry : {"../outside.js", "/etc/passwd", "file:///etc/passwd", "missing.js"}) {
        SCOPED_TRACE(entry);
        load(with_script(std::string(R"({"type": "scene", "entry_point": ")") + entry + "\"}"));
        EXPECT_ANY_THROW(run_activation_phase(queue, 1));
        EXPECT_EQ(scene->get_name(), "s");
    }
}

} // namespace
