// A format-2 effect in its effect context: the generated prologue runs with
// the entry script, and configuration updates reach the script engine
// through the context's render-thread queue.

#include "effect_context_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zvl {
namespace {

class effect_context_format_2 : public test::effect_context_test {
protected:
    effect_context_format_2()
    {
        write("zvl_prefabs/plain/config.json", R"({"apply_order": 1})");
        write("zvl_prefabs/named/config.json", R"({"apply_order": 1, "script": "zvl_prefabs/named/index.js"})");
        write("zvl_prefabs/named/index.js", "exports.Named = function () {};\n"
                                            "exports.Named.prototype.setPrefabSettings = function (s) {\n"
                                            "    zvl.scene.setName(zvl.scene.getName() + ' ' + s.suffix);\n"
                                            "};\n");
        write("config.js", "zvl.scene.setName(zvl.scene.getName() + ' entry');\n");
    }
};

constexpr const char* k_config =
    R"({"version": "2.0", "scene": "s", "author": "x", "plain": {"k": 1}, "named": {"suffix": "a"}})";

// Settings for an author string and a prefab without a script name no
// script variable: they must not stop the entry script.
TEST_F(effect_context_format_2, the_prologue_and_the_entry_script_run_at_activation)
{
    auto context = running(k_config);
    EXPECT_EQ(context->scene_name(), "s a entry");
    EXPECT_TRUE(errors->errors.empty());
}

TEST_F(effect_context_format_2, updates_run_at_the_next_drain_and_report_bad_text)
{
    auto context = running(k_config);
    const std::string update =
        R"({"version": "2.0", "scene": "s", "author": "y", "plain": {"k": 2}, "named": {"suffix": "b"}})";
    ASSERT_TRUE(context->check_config(update));
    context->apply_config(update);
    EXPECT_EQ(context->scene_name(), "s a entry");
    context->run_render_tasks();
    EXPECT_EQ(context->scene_name(), "s a entry b");
    EXPECT_FALSE(context->check_config(R"({"version": "2.0", "scene": "s", "named": {"suffix": "b"}})"));

    context->apply_config("{");
    EXPECT_TRUE(errors->errors.empty());
    context->run_render_tasks();
    ASSERT_EQ(errors->errors.size(), 1u);
    EXPECT_EQ(errors->errors[0].first, "effect");
    std::string parse_error;
    try {
        const nlohmann::json parsed = nlohmann::json::parse("{", nullptr, true, true);
    } catch (const nlohmann::json::parse_error& e) {
        parse_error = e.what();
    }
    EXPECT_EQ(errors->errors[0].second, parse_error);
}

} // namespace
} // namespace zvl
