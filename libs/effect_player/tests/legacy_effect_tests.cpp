// Legacy effects on a real scene: the engine the configuration asks for,
// its slots and face entities, and the messages that change the scene.

#include "effect_context_fixture.hpp"

#include <zvl/interfaces/component.hpp>
#include <zvl/interfaces/entity.hpp>
#include <zvl/interfaces/material.hpp>
#include <zvl/interfaces/mesh.hpp>
#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/interfaces/parameter.hpp>
#include <zvl/js_engine/scripting/rigo_binding.hpp>
#include <zvl/types/shared_events.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zvl {
namespace {

using interfaces::component_type;

// Only the member itself, without enclosing braces, so that it can be pasted into each material's
// object below.
constexpr const char* k_material_state =
    R"("state": {"blend": "off", "zwrite": false, "ztest": false, "colorwrite": true, "backfaces": true})";

// Two slots in layer "l0"; three on-face materials, each with the layer of
// its name; a quad and a face mesh; two global parameters.
std::string legacy_config()
{
    std::string materials =
        std::string(R"("shaders/built_in_quad": {"path": "shaders/solid", )") + k_material_state + "}";
    // Each face material brings its own leading comma, because the quad material before the loop
    // ends without one.
    for (const char* face : {"fm0", "fm1", "fm2"})
        materials += std::string(R"(, "shaders/)") + face +
                     R"(": {"path": "shaders/solid", "lagacy_onface_flag": true, )" + k_material_state + "}";
    // The order of names matters here: slot0 and slot1 become slots 0 and 1, and g0 and g1 become
    // indices 0 and 1 for shaderVec4.
    return std::string(R"({"scene": "legacy", "assets": {"materials": {)") + materials +
           R"(}, "meshes": {"quad": "$builtin$meshes/quad", "mask!vexa_FACE": "$builtin$meshes/face"}},)"
           R"( "layers": {"l0": {}, "fm0": {}, "fm1": {}, "fm2": {}},)"
           R"( "entities": {"slot0": {"layer": "l0", "add_to_legacy_entities_list": true},)"
           R"( "slot1": {"layer": "l0", "add_to_legacy_entities_list": true}},)"
           R"( "hierarchy": {"root": ["slot0", "slot1"]}, "global_params": ["g0", "g1"],)"
           R"( "script": {"type": "legacy", "entry_point": "main.js"}})";
}

// Runs the legacy effect for each test and looks up its two slots. The shaders and the entry
// script are written first, as the configuration refers to them by path.
class legacy_effect : public test::effect_context_test {
protected:
    void SetUp() override
    {
        write("shaders/solid.vert", "layout(location = 0) in vec2 attrib_pos;\n"
                                    "void main() { gl_Position = vec4(attrib_pos, 0.0, 1.0); }\n");
        write("shaders/solid.frag", "layout(location = 0) out vec4 frag_color;\n"
                                    "void main() { frag_color = vec4(1.0); }\n");
        write("main.js", "var started = 'yes';\n");
        context = running(legacy_config());
        // Fatal, since the lines below dereference the context.
        ASSERT_NE(context, nullptr);
        ASSERT_EQ(context->state(), 2);
        root = context->scene()->get_root();
        slot0 = root->find_child_by_name("slot0");
        slot1 = root->find_child_by_name("slot1");
        ASSERT_NE(slot0, nullptr);
        ASSERT_NE(slot1, nullptr);
    }

    // The call is synchronous, so a test can inspect the scene right after it.
    std::string eval(const std::string& text) { return context->eval_js_sync(text); }

    // Null means the entity has no mesh instance component, which is how the tests recognise a
    // slot or face that has been emptied.
    static std::shared_ptr<interfaces::mesh_instance> instance_of(const std::shared_ptr<interfaces::entity>& e)
    {
        if (!e->has_component(component_type::mesh_instance))
            return nullptr;
        return e->get_component(component_type::mesh_instance)->as_mesh_instance();
    }

    // The configuration lists no such entities; they appear for the on-face materials and carry
    // the materials' names. The search from the root also finds them once a spawn has put them
    // under a slot. The result keeps the order fm0, fm1, fm2.
    std::vector<std::shared_ptr<interfaces::entity>> faces()
    {
        std::vector<std::shared_ptr<interfaces::entity>> found;
        for (const char* name : {"shaders/fm0", "shaders/fm1", "shaders/fm2"})
            found.push_back(root->find_child_by_name(name));
        return found;
    }

    // Declared before the context, so it is constructed earlier and destroyed later, and records
    // over the context's whole life.
    test::log_recorder logs;
    std::unique_ptr<scene_effect_context> context;
    std::shared_ptr<interfaces::entity> root, slot0, slot1;
};

TEST_F(legacy_effect, the_legacy_engine_runs_the_entry_script_behind_the_compatibility_script)
{
    auto* engine = dynamic_cast<scripting::rigo_binding*>(context->script_engine());
    // The cast succeeds only if the context runs the legacy binding, and the later checks need its
    // api().
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->script_type, "legacy");
    EXPECT_EQ(eval("started"), "yes");
    ASSERT_EQ(engine->api().slots().size(), 2u);
    EXPECT_EQ(engine->api().slots()[0], slot0);
    EXPECT_EQ(engine->api().slots()[1], slot1);
    EXPECT_EQ(engine->api().animations().size(), 2u);
    // One face entity for each of the three on-face materials.
    EXPECT_EQ(engine->api().face_entities.size(), 3u);
    EXPECT_EQ(eval("[zvl.rigoApi.drawingAreaWidth(), zvl.rigoApi.drawingAreaHeight()].join()"), "720,1280");
    EXPECT_EQ(eval("[zvl.rigoApi.modelview().m11, zvl.rigoApi.modelview().m41].join()"), "1,0");
}

TEST_F(legacy_effect, spawn_and_del_place_and_remove_a_mesh)
{
    eval("zvl.rigoApi.rigoMsg('spawn', 0, 0, 'quad')");
    EXPECT_TRUE(slot0->is_active());
    auto instance = instance_of(slot0);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->get_mesh()->get_name(), "quad");
    EXPECT_TRUE(instance->is_visible());
    // The spawn ties material to mesh by name: the sub-geometry "built_in_quad" is given the
    // material "shaders/built_in_quad".
    auto material = instance->get_sub_geometry_material("built_in_quad");
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->get_name(), "shaders/built_in_quad");

    eval("zvl.rigoApi.rigoMsg('del', 0, 0, '')");
    // Deleting does more than hide the mesh: the slot is deactivated and its mesh instance
    // component is gone.
    EXPECT_FALSE(slot0->is_active());
    EXPECT_EQ(instance_of(slot0), nullptr);
    EXPECT_TRUE(logs.with_tag("js_binder").empty());
}

TEST_F(legacy_effect, a_face_spawn_gives_each_face_its_material_and_del_takes_them_back)
{
    eval("zvl.rigoApi.rigoMsg('spawn', 0, 0, 'mask!vexa_FACE')");
    const auto children = slot0->get_children();
    ASSERT_EQ(children.size(), 3u);
    const auto face_entities = faces();
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The children are the face entities themselves, not copies, in the order of their
        // materials.
        EXPECT_EQ(children[i], face_entities[i]);
        EXPECT_TRUE(children[i]->is_active());
        auto copy = instance_of(children[i]);
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(copy->get_sub_geometry_material("retouch"), nullptr);
        // Every face has its own mesh instance, and the sub-geometry "retouch" takes the material
        // of that face, so face 1 gets "shaders/fm1".
        EXPECT_EQ(copy->get_sub_geometry_material("retouch")->get_name(), "shaders/fm" + std::to_string(i));
    }

    // Into the other slot: the faces move along.
    eval("zvl.rigoApi.rigoMsg('spawn', 1, 0, 'mask!vexa_FACE')");
    EXPECT_TRUE(logs.with_tag("js_binder").empty());
    EXPECT_TRUE(slot0->get_children().empty());
    EXPECT_EQ(slot1->get_children().size(), 3u);

    // A reset covers both slots at once. The faces are checked through the pointers taken earlier,
    // which stay usable wherever the entities now sit in the scene.
    eval("zvl.rigoApi.rigoReset()");
    for (const auto& slot : {slot0, slot1}) {
        EXPECT_FALSE(slot->is_active());
        EXPECT_EQ(instance_of(slot), nullptr);
    }
    for (const auto& face : face_entities) {
        EXPECT_FALSE(face->is_active());
        EXPECT_EQ(instance_of(face), nullptr);
    }
}

TEST_F(legacy_effect, shader_vectors_go_to_the_global_block_in_range)
{
    // The third argument picks the parameter, so index 1 writes g1, and the 7 before it has no
    // effect on that choice. Components left out of the text become 0: '1 2' is stored as (1, 2,
    // 0, 0).
    eval("zvl.rigoApi.rigoMsg('shaderVec4', 7, 1, '1 2')");
    auto g1 = context->scene()->find_global_material_parameter("g1");
    ASSERT_NE(g1, nullptr);
    EXPECT_EQ(g1->get_vector4(), (interfaces::vec4{1, 2, 0, 0}));
    // With two global parameters the valid indices are 0 and 1. Both -1 and 2 lie just outside and
    // must leave g0 and g1 as they were.
    eval("zvl.rigoApi.rigoMsg('shaderVec4', 0, -1, '5 5 5 5'); zvl.rigoApi.rigoMsg('shaderVec4', 0, 2, '5 5 5 5')");
    EXPECT_EQ(context->scene()->find_global_material_parameter("g0")->get_vector4(), (interfaces::vec4{0, 0, 0, 0}));
    EXPECT_EQ(g1->get_vector4(), (interfaces::vec4{1, 2, 0, 0}));
}

TEST_F(legacy_effect, missing_assets_and_names_outside_the_effect_are_refused)
{
    eval("zvl.rigoApi.rigoMsg('wlut', 2, 50, 'luts/none.png')");
    // The first number of the message, 2, ends up in the image name that is looked up, and the
    // failure is logged exactly once.
    EXPECT_EQ(logs.count(severity_level::error, "RigoAPI", "Cannot find lut image vexa_WLUT2"), 1u);

    // The path climbs out of the effect's folder. The refusal is logged and the call returns
    // undefined instead of throwing, so the rest of the expression is still evaluated.
    EXPECT_EQ(eval("String(zvl.rigoApi.playSound('../../x.ogg', false, 0)) + ' went on'"), "undefined went on");
    const auto failures = logs.with_tag("RigoAPI");
    bool refused = false;
    // rfind with position 0 tests for a prefix, which leaves the reason after the colon free to
    // change.
    for (const auto& r : failures)
        refused = refused || (r.level == severity_level::error && r.message.rfind("Failed to play audio: ", 0) == 0);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(logs.with_tag("js_binder").empty());
}

TEST_F(legacy_effect, effect_events_reach_the_host_in_order)
{
    std::vector<std::pair<std::string, std::unordered_map<std::string, std::string>>> seen;
    events.add_listener(effect_event::static_type_id(), [&](const shared_event& e) {
        const auto& raised = static_cast<const effect_event&>(*e);
        seen.emplace_back(raised.name, raised.params);
    });
    eval("zvl.rigoApi.effectEvent('e', {a: 1}); zvl.rigoApi.effectEvent('f', {b: 'x'})");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, "e");
    // The number 1 from the script reaches the host as the text "1".
    EXPECT_EQ(seen[0].second, (std::unordered_map<std::string, std::string>{{"a", "1"}}));
    EXPECT_EQ(seen[1].first, "f");
}

} // namespace
} // namespace zvl
