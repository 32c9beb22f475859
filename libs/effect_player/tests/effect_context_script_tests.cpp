/*
 * Checks what a scene_effect_context makes of the "script" section of its configuration. loaded()
 * makes the context and loads it without checking the result; the outcome is read from state(), 2
 * for a good load and 3 for a failed one. A good load makes the runtime, while the entry script
 * waits in activation_tasks() until a test runs the phases by hand. What a script did is seen
 * through the scene's name.
 */
#include "effect_context_fixture.hpp"

#include <zvl/js_engine/scripting/script_engine.hpp>

#include <gtest/gtest.h>

namespace zvl {
namespace {

class effect_context_script : public test::effect_context_test {
protected:
    // A context over the effect folder, loaded with a scene "s" and the
    // given "script" section.
    std::unique_ptr<scene_effect_context> loaded(const std::string& section)
    {
        auto context = make(effect_folder().string());
        // The section is pasted in as raw JSON, not as a quoted string, so a caller passes a
        // complete object.
        context->load("", R"({"scene": "s", "script": )" + section + "}");
        return context;
    }
};

TEST_F(effect_context_script, a_refused_section_fails_the_load_without_a_runtime)
{
    // An empty section, a type in the wrong case ("scene" is accepted below) and a type that is
    // refused even with an entry point beside it.
    for (const char* section : {R"({})", R"({"type": "Scene"})", R"({"type": "Legacy", "entry_point": "main.js"})"}) {
        SCOPED_TRACE(section);
        auto context = loaded(section);
        EXPECT_EQ(context->state(), 3);
        EXPECT_EQ(context->script_engine(), nullptr);
        EXPECT_TRUE(context->activation_tasks().empty());
    }
}

TEST_F(effect_context_script, the_entry_script_runs_once_in_the_first_activation_phase)
{
    // The script appends to the name instead of setting a fixed one, so a second run would show as
    // "s entry entry".
    write("main.js", "zvl.scene.setName(zvl.scene.getName() + ' entry');");
    auto context = loaded(R"({"type": "scene", "entry_point": "main.js"})");
    ASSERT_EQ(context->state(), 2);
    ASSERT_NE(context->script_engine(), nullptr);
    EXPECT_EQ(context->script_engine()->script_type, "scene");
    EXPECT_EQ(context->script_engine()->entry_point, "main.js");
    EXPECT_EQ(context->scene_name(), "s");

    auto& queue = context->activation_tasks();
    // Phase 0 must leave the script unrun; phase 1 runs it and takes the last task off the queue.
    run_activation_phase(queue, 0);
    EXPECT_EQ(context->scene_name(), "s");
    run_activation_phase(queue, 1);
    EXPECT_EQ(context->scene_name(), "s entry");
    EXPECT_TRUE(queue.empty());
}

TEST_F(effect_context_script, latest_without_an_entry_point_evaluates_nothing)
{
    auto context = loaded(R"({"type": "latest"})");
    ASSERT_EQ(context->state(), 2);
    scripting::script_engine* engine = context->script_engine();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->script_type, "latest");
    // With no entry point the run gives null instead of throwing, and the load still queues one
    // task for phase 1.
    EXPECT_EQ(engine->run_entry_script().type(), js::val_type::null);
    ASSERT_EQ(context->activation_tasks().size(), 1u);
    EXPECT_EQ(context->activation_tasks().top().phase, 1);

    // A failed load leaves the runtime of the last good one in place.
    context->load("", R"({"scene": "s", "script": {"type": "Legacy"}})");
    EXPECT_EQ(context->state(), 3);
    ASSERT_FALSE(errors->errors.empty());
    EXPECT_EQ(errors->errors.back().second,
              "Failed to load " + effect_folder().string() +
                  "/: At libs/scene/zvl/scene/internal/scene_json_deserializer_1:1711. invalid script type: Legacy");
    EXPECT_EQ(context->script_engine(), engine);
}

TEST_F(effect_context_script, an_entry_point_outside_the_effect_fails_the_activation)
{
    // A real file for the first entry below: were it read, the scene would be renamed and the last
    // check would notice.
    std::ofstream(folder.path() / "outside.js") << "zvl.scene.setName('outside');";
    for (const char* entry : {"../outside.js", "/etc/passwd", "file:///etc/passwd", "missing.js"}) {
        SCOPED_TRACE(entry);
        auto context = loaded(std::string(R"({"type": "scene", "entry_point": ")") + entry + "\"}");
        // The load does not judge the path; a bad entry point shows up as an exception from phase
        // 1.
        ASSERT_EQ(context->state(), 2);
        EXPECT_ANY_THROW(run_activation_phase(context->activation_tasks(), 1));
        EXPECT_EQ(context->scene_name(), "s");
    }
}

// The runtime makes parameters through the scene's factory.
TEST_F(effect_context_script, scripts_create_the_scenes_parameters)
{
    auto context = loaded(R"({"type": "latest"})");
    ASSERT_EQ(context->state(), 2);
    EXPECT_EQ(context->eval_js_sync("var p = zvl.Parameter.create('k'); p.setVector4(new zvl.Vec4(1, 2, 3, 4)); "
                                    "var v = p.getVector4(); [p.getName(), v.x, v.w].join()"),
              "k,1,4");
}

} // namespace
} // namespace zvl
