// Scripts editing a code-built scene with the real entities and components,
// over the recording back end: what a script sees of the tree, its trackers,
// transformations, mesh instances with bone physics, layers, render lists
// and render targets.

#include "scene_test_support.hpp"
#include "skinned_test_data.hpp"

#include <zvl/effect_player/scene_api_factories.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/interfaces/hand_tracker.hpp>
#include <zvl/interfaces/layer.hpp>
#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/interfaces/parameter.hpp>
#include <zvl/interfaces/render_list.hpp>
#include <zvl/interfaces/transformation_3d.hpp>
#include <zvl/js_engine/api/register_api.hpp>
#include <zvl/js_engine/js_binder.hpp>
#include <zvl/scene/internal/animation/physics_simulator.hpp>
#include <zvl/scene/internal/assets/gpu_limits.hpp>
#include <zvl/scene/internal/assets/meshes/mesh.hpp>
#include <zvl/scene/internal/assets/meshes/skinned_mesh_data.hpp>
#include <zvl/scene/internal/components/face_tracker.hpp>
#include <zvl/test_support/js_fixture.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/frame_results.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace zvl {
namespace {

using test::spine_rig;

// One expected log record. Tag and level must match exactly, while the text need only occur
// somewhere in the message.
struct logged_line {
    const char* tag;
    severity_level level;
    const char* text;
};

// A script, the string it must evaluate to, and the records it must log, in order. An empty list
// is a check too: the script may then log no warning or error under the tags that run() watches.
struct script_case {
    const char* script;
    const char* result;
    std::vector<logged_line> logged;
};

// Scripts reach the harness scene as zvl.scene and the target as zvl.renderTarget, while the tests
// look at the same objects from C++. That lets a test edit on one side and check on the other.
class scene_tree_scripts : public test::js_fixture {
protected:
    void SetUp() override
    {
        // The API is registered with the scene's own factories, so calls such as
        // zvl.FaceTracker.create() make the real components.
        register_api(module, scene_api_factories());
        expose_instance_to_js<interfaces::scene>(module, "Scene", h.owner.get());
        // Scripts are given a plain pointer, so the member has to hold the target for as long as
        // scripts may use it.
        target = h.assets->create_render_target("rt");
        expose_instance_to_js<interfaces::render_target>(module, "RenderTarget", target.get());
    }

    // Script objects go before the scene they point into.
    void TearDown() override { release_context(); }

    // Runs each script and compares its result and the warnings and errors
    // of the tree and of the bound calls with the case's.
    void run(const std::vector<script_case>& cases)
    {
        // The cases share one script context and run in order, so a variable declared in one is
        // there for those after it. Moving or removing a case can break a later one: in the
        // trackers test the third case uses the f of the second.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.script);
            // Cleared before each script, so the records compared below belong to this case alone.
            logs.clear();
            EXPECT_EQ(eval_string(c.script), c.result);
            std::vector<test::log_recorder::record> seen;
            // Records under other tags, or below warning level, are left out and cannot fail a
            // case.
            for (const auto& r : logs.records())
                if ((r.tag == "entity" || r.tag == "js_binder" || r.tag == "java script") &&
                    r.level >= severity_level::warning)
                    seen.push_back(r);
            // The loop below indexes both lists by the same position, so their lengths must agree
            // first. A mismatch leaves run() and skips the remaining cases.
            ASSERT_EQ(seen.size(), c.logged.size());
            for (std::size_t i = 0; i < seen.size(); ++i) {
                EXPECT_EQ(seen[i].tag, c.logged[i].tag);
                EXPECT_EQ(seen[i].level, c.logged[i].level);
                EXPECT_NE(seen[i].message.find(c.logged[i].text), std::string::npos) << seen[i].message;
            }
        }
    }

    // Draws one frame with no recognition results.
    void draw_frame()
    {
        frame_data frame;
        h.owner->update(frame, 0, {0, 0, 0, 1});
        h.owner->draw();
    }

    // Members are destroyed in reverse order, so the target and the module go before the harness
    // with its scene.
    test::scene_harness h;
    js::bind::module module{ctx()};
    std::shared_ptr<interfaces::render_target> target;
};

constexpr severity_level error = severity_level::error;
constexpr severity_level warning = severity_level::warning;

// Refused edits must leave the tree as it was. Adding c to b while it hangs under a logs an error
// and gives "a,0": the parent is still a and b has no child. Only after a.removeChild(c) does b
// take it. In the same way r cannot go below its own child d, so r keeps no parent and d no
// children.
TEST_F(scene_tree_scripts, entities)
{
    // A new entity already has a transformation (type 1) but no mesh instance, parent, child or
    // layer. Types 6 and -1 give null and an error each, whereas a supported type that is merely
    // absent gives null silently. A null child or layer is a warning under the entity tag, not a
    // binder error. A missing argument to setName is no error at all: the name becomes
    // "undefined". Adding the same layer twice lists it once.
    run({
        {"var e = zvl.scene.createEntity('e'); [e.getComponent(zvl.ComponentType.TRANSFORMATION).getComponentType(), "
         "String(e.getComponent(zvl.ComponentType.MESH_INSTANCE)), String(e.getParent()), e.getChildren().length, "
         "e.getLayers().length].join()",
         "1,null,null,0,0",
         {}},
        {"[String(e.getComponent(6)), String(e.getComponent(-1))].join()",
         "null,null",
         {{"entity", error, "Unsupported component type"}, {"entity", error, "Unsupported component type"}}},
        {"var p = zvl.scene.createEntity('p'); var x = zvl.scene.createEntity('x'), y = zvl.scene.createEntity('y'),"
         " z = zvl.scene.createEntity('z'); p.addChild(x); p.addChild(y); p.addChild(z); p.removeChild(y);"
         "var names = function () { return p.getChildren().map(function (c) { return c.getName(); }).join('+'); };"
         "var first = names(); p.removeChild(y); first + '|' + names() + '|' + String(y.getParent())",
         "x+z|x+z|null",
         {{"js_binder", error, "Attempting to remove non-existing child"}}},
        {"var a = zvl.scene.createEntity('a'), b = zvl.scene.createEntity('b'), c = zvl.scene.createEntity('c');"
         "a.addChild(c); b.addChild(c); var before = [c.getParent().getName(), b.getChildren().length].join();"
         "a.removeChild(c); b.addChild(c); before + '|' + c.getParent().getName()",
         "a,0|b",
         {{"js_binder", error, "Attempting to add already attached entity as a child"}}},
        {"var r = zvl.scene.createEntity('r'), d = zvl.scene.createEntity('d'); r.addChild(d); d.addChild(r);"
         "[String(r.getParent()), d.getChildren().length, String(r.findChildByName('none')),"
         " r.findChildByName('d').getName()].join()",
         "null,0,null,d",
         {{"js_binder", error, "Attempting to add ancestor as a child entity"}}},
        {"var n = zvl.scene.createEntity('n'); n.addChild(null); n.getChildren().length",
         "0",
         {{"entity", warning, "Invalid child pointer passed"}}},
        {"var k = zvl.scene.createEntity('k'); var ht = zvl.HandTracker.create(); k.addComponent(ht.asComponent());"
         "var had = k.getComponent(4).getComponentType(); k.removeComponent(ht.asComponent());"
         "[had, String(k.getComponent(4)), k.getComponent(1).getComponentType()].join()",
         "4,null,1",
         {}},
        {"var s = zvl.scene.createEntity('s'); s.setName(); s.setActive(); s.getName()", "undefined", {}},
        {"var m = zvl.scene.createEntity('m'); var l = zvl.Layer.create('ml'); m.addIntoLayer(l); m.addIntoLayer(l);"
         "m.addIntoLayer(null); m.getLayers().map(function (x) { return x.getName(); }).join()",
         "ml",
         {{"entity", warning, "Invalid layer pointer passed"}}},
    });
}

TEST_F(scene_tree_scripts, scene_rows_reach_the_tree_classes)
{
    // Each getRoot() call gives a new script object, so r1 !== r2, yet a child added through r1 is
    // found through r2 because both stand for the same entity. Scripts therefore have to compare
    // entities by something like their name and not by identity. The layer is looked up by name in
    // the list because the scene may hold others.
    run({
        {"var r1 = zvl.scene.getRoot(), r2 = zvl.scene.getRoot(); r1.addChild(zvl.scene.createEntity('seen'));"
         "[r1 !== r2, r2.findChildByName('seen').getParent().getName() === r1.getName()].join()",
         "true,true",
         {}},
        {"String(zvl.scene.createEntity('e').getParent())", "null", {}},
        {"zvl.scene.addLayer(zvl.Layer.create('L1')); zvl.scene.setRenderList(zvl.RenderList.create('list'));"
         "var named = zvl.scene.getLayers().filter(function (l) { return l.getName() === 'L1'; });"
         "[named.length, named[0].isActive(), named[0].isMorphingEnabled(), zvl.scene.getRenderList().getName(),"
         " zvl.scene.getLayer('L1').getName()].join()",
         "1,true,false,list,L1",
         {}},
        {"zvl.scene.getComponents(zvl.ComponentType.TRANSFORMATION)[0].getComponentType()", "1", {}},
    });
}

TEST_F(scene_tree_scripts, trackers)
{
    // A cast to the wrong component type gives undefined and logs one error, so four wrong casts
    // need four records. A new face tracker has no face and all its trigger flags false, but both
    // eyes count as open. Calling setFace() without an argument is an error that leaves the face
    // null, while setHand(null) is accepted silently.
    run({
        {"var hc = zvl.HandTracker.create().asComponent(); [hc.getComponentType(), typeof hc.asFaceTracker(),"
         " typeof hc.asMeshInstance(), typeof hc.asFaceMorphing(), typeof hc.asTransformation()].join()",
         "4,undefined,undefined,undefined,undefined",
         {{"js_binder", error, "Bad component cast"},
          {"js_binder", error, "Bad component cast"},
          {"js_binder", error, "Bad component cast"},
          {"js_binder", error, "Bad component cast"}}},
        {"var f = zvl.FaceTracker.create(); [String(f.getFace()), f.hasFace(), f.isMouthOpen(), f.isSmiling(),"
         " f.isEyebrowsUp(), f.isDisgust(), f.getEyesStatus().isLeftOpen, f.getEyesStatus().isRightOpen,"
         " f.getEars().length, f.getGender(), f.asComponent().getComponentType(),"
         " f.asComponent().asFaceTracker().hasFace()].join()",
         "null,false,false,false,false,false,true,true,0,0,0,false",
         {}},
        {"f.setFace(); String(f.getFace())", "null", {{"js_binder", error, "js value is not an object"}}},
        {"var g = zvl.HandTracker.create(); g.setType(7); g.setHand(null); String(g.getHand())", "null", {}},
    });
}

// A tracker without a face counts as no face in every walk of a drawn
// frame: nothing fails, and the entity holding it is hidden.
TEST_F(scene_tree_scripts, a_faceless_tracker_in_the_tree_draws_as_no_face)
{
    h.build_drawing_nothing();
    // The entity is switched on explicitly, so finding it inactive at the end is the work of the
    // drawn frames and not a default.
    eval("var fe = zvl.scene.createEntity('fe'); var ft = zvl.FaceTracker.create();"
         "fe.addComponent(ft.asComponent()); zvl.scene.getRoot().addChild(fe); fe.setActive(true);");
    // Drops whatever the set-up logged; the check at the end then covers the frames and what
    // follows them.
    logs.clear();
    for (int i = 0; i < 3; ++i)
        ASSERT_NO_THROW(draw_frame());
    EXPECT_EQ(eval_string("[ft.hasFace(), fe.getComponent(0).asFaceTracker().hasFace()].join()"), "false,false");
    auto fe = h.owner->get_root()->find_child_by_name("fe");
    ASSERT_NE(fe, nullptr);
    EXPECT_FALSE(fe->is_active());
    for (const auto& r : logs.records())
        EXPECT_LT(r.level, severity_level::warning) << r.tag << ": " << r.message;
}

// The trigger updater writes the flags of the first tracker of the walk;
// here they are set where it would set them, and scripts read them back
// from that tracker only.
TEST_F(scene_tree_scripts, trigger_flags_are_read_from_their_own_tracker)
{
    // Both trackers are in the tree, so a flag that leaked between them would show on t2.
    eval("var t1 = zvl.FaceTracker.create(), t2 = zvl.FaceTracker.create();"
         "var e1 = zvl.scene.createEntity('e1'), e2 = zvl.scene.createEntity('e2');"
         "e1.addComponent(t1.asComponent()); e2.addComponent(t2.asComponent());"
         "zvl.scene.getRoot().addChild(e1); zvl.scene.getRoot().addChild(e2);");
    auto first = h.owner->get_root()->find_child_by_name("e1")->get_component(interfaces::component_type::face_tracker);
    // The flag is set on the concrete class behind the interface. The script sees it both through
    // t1 and through the component fetched again from e1, as both lead to the same tracker.
    std::dynamic_pointer_cast<components::face_tracker>(first)->set_mouth_open(true);
    EXPECT_EQ(eval_string("[t1.isMouthOpen(), t2.isMouthOpen(), "
                          "e1.getComponent(0).asFaceTracker().isMouthOpen()].join()"),
              "true,false,true");
}

// A frame's trigger results go through the scene's updaters: the first
// face tracker of the walk (depth first, here nested under an earlier
// sibling) takes them, each frame anew; a later tracker keeps its defaults.
TEST_F(scene_tree_scripts, trigger_results_of_a_frame_reach_the_first_tracker_of_the_walk)
{
    // Entity a has no tracker itself and a1 below it holds t1. A depth-first walk meets a1 before
    // e2, whereas a walk level by level would meet e2 first and give the results to t2.
    eval("var t1 = zvl.FaceTracker.create(), t2 = zvl.FaceTracker.create();"
         "var a = zvl.scene.createEntity('a'), a1 = zvl.scene.createEntity('a1'), e2 = zvl.scene.createEntity('e2');"
         "a1.addComponent(t1.asComponent()); a.addChild(a1); e2.addComponent(t2.asComponent());"
         "zvl.scene.getRoot().addChild(a); zvl.scene.getRoot().addChild(e2);"
         "function flags(t) { var eyes = t.getEyesStatus(); return [t.isMouthOpen(), t.isSmiling(),"
         " t.isEyebrowsUp(), t.isDisgust(), eyes.isLeftOpen, eyes.isRightOpen].join(); }");
    // What to put into a frame, and the flags t1 must show after it, in the order in which the
    // script's flags() joins them.
    struct frame_case {
        const char* label;
        std::function<void(frame_data&)> fill;
        const char* first; // mouth, smile, brows up, disgust, left eye, right eye
    };
    // The order of the cases matters, since the trackers live on between them. "no results"
    // follows "every trigger" and so shows that flags from the previous frame are reset and do not
    // linger.
    const frame_case cases[] = {
        {"mouth open", [](frame_data& f) { f.add_event(make_event<mouth_open_event>(true)); },
         "true,false,false,false,true,true"},
        {"every trigger",
         [](frame_data& f) {
             f.add_event(make_event<mouth_open_event>(true));
             f.add_event(make_event<smile_event>(true));
             f.add_event(make_event<brows_raised_event>(true));
             f.add_event(make_event<brows_shifted_event>(true));
             // The left eye is closed and the right one open, hence "false,true" at the end of the
             // expected string.
             f.add_event(make_event<eye_state>(false, true));
         },
         "true,true,true,true,false,true"},
        {"no results", [](frame_data&) {}, "false,false,false,false,true,true"},
        {"mouth closed", [](frame_data& f) { f.add_event(make_event<mouth_open_event>(false)); },
         "false,false,false,false,true,true"},
    };
    const std::string untouched = "false,false,false,false,true,true";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new frame for each case, so no event is carried over from the one before.
        frame_data frame;
        c.fill(frame);
        h.owner->update(frame, 0, {0, 0, 0, 1});
        EXPECT_EQ(eval_string("flags(t1)"), c.first);
        EXPECT_EQ(eval_string("flags(a.findChildByName('a1').getComponent(0).asFaceTracker())"), c.first);
        // The second tracker is checked after each frame, including those in which the first one
        // changes.
        EXPECT_EQ(eval_string("flags(t2)"), untouched);
    }
}

TEST_F(scene_tree_scripts, transformations_and_mesh_instances)
{
    // getTranslation() hands out a copy: v.x = 7 does not reach the transformation, and
    // setTranslation() without an argument fails without changing it, so 1,2,3 is read back. A
    // mesh instance without a mesh has no simulator, is not visible and has a duration of 0. Its
    // time offset of -5 reads back as 0, with nothing logged.
    run({
        {"var t = zvl.Transformation3D.create(); t.setTranslation(new zvl.Vec3(1, 2, 3)); var v = t.getTranslation();"
         "v.x = 7; t.setTranslation(); var w = t.getTranslation(); [w.x, w.y, w.z].join()",
         "1,2,3",
         {{"js_binder", error, "js value is not an object"}}},
        {"var te = zvl.scene.createEntity('te'); te.getComponent(1).asTransformation().setScale(new zvl.Vec3(2, 2, 2));"
         "te.getComponent(zvl.ComponentType.TRANSFORMATION).asTransformation().getScale().y",
         "2",
         {}},
        {"var mi = zvl.MeshInstance.create(); mi.animationSeek(-5); mi.setAnimationTimeOffsetNS(-5);"
         "[mi.getAnimationTimeOffsetNS(), String(mi.getPhysicsSimulator()), mi.getAnimationMode(),"
         " mi.isVisible(), mi.getAnimationDurationNS(), String(mi.getMesh()), mi.getMaterials().length,"
         " mi.asComponent().getComponentType()].join()",
         "0,null,0,false,0,null,0,2",
         {}},
    });
}

TEST_F(scene_tree_scripts, physics_of_a_skinned_mesh)
{
    auto rig = std::dynamic_pointer_cast<assets::mesh>(h.assets->create_static_mesh("rig"));
    ASSERT_NE(rig, nullptr);
    skinned_mesh_data data = spine_rig();
    // The data goes in before the instance gets the mesh and its simulator is asked for; an
    // instance without a mesh has a null simulator.
    rig->upload_data("rig.zskm", data);
    auto instance = interfaces::mesh_instance::create();
    instance->set_mesh(rig);
    auto holder = h.create_entity("rigged");
    holder->add_component(instance->as_component());
    h.owner->get_root()->add_child(holder);
    // This pointer is taken before the scripts run and read after them, so the checks below also
    // show that the script's simulator is this same object.
    auto simulator = std::dynamic_pointer_cast<physics_simulator>(instance->get_physics_simulator());
    ASSERT_NE(simulator, nullptr);
    const std::size_t spheres = simulator->spheres().size();

    // The second case goes on with mi and ps from the first. Index -1 arrives as the unsigned
    // 4294967295 and is refused with an error naming that number, so the sphere list does not
    // grow. The mode 2.7 loses its fraction and reads back as 2.
    run({
        {"var mi = zvl.scene.getRoot().findChildByName('rigged').getComponent(2).asMeshInstance();"
         "var ps = mi.getPhysicsSimulator(); ps.setGravity(new zvl.Vec3(0, -4, 0)); ps.setDamping(0.25);"
         "ps.setInvMass('Spine', 0); ps.setSphereCollider(3, new zvl.Vec3(1, 2, 3), 2); mi.getAnimation()",
         "",
         {}},
        {"ps.setSphereCollider(-1, new zvl.Vec3(0, 0, 0), 1); mi.animationChange('bind', 2.7); [mi.getAnimation(), "
         "mi.getAnimationMode()].join()",
         "bind,2",
         {{"js_binder", error, "4294967295"}}},
    });
    EXPECT_EQ(simulator->gravity(), (physics_simulator::point{0, -4, 0}));
    EXPECT_EQ(simulator->damping(), 0.25f);
    const auto& names = simulator->particle_names();
    // If the name is missing, the distance equals the size of the list; the assertion below stops
    // the test before that is used as an index.
    const auto spine = std::find(names.begin(), names.end(), "Spine") - names.begin();
    ASSERT_LT(static_cast<std::size_t>(spine), names.size());
    EXPECT_EQ(simulator->inverse_masses()[static_cast<std::size_t>(spine)], 0.f);
    EXPECT_EQ(spheres, 0u);
    // The list was empty and index 3 was set, so it has grown to 3 + 1 = 4 entries. The size is
    // asserted before entry 3 is read.
    ASSERT_EQ(simulator->spheres().size(), 4u);
    EXPECT_EQ(simulator->spheres()[3].centre, (physics_simulator::point{1, 2, 3}));
    EXPECT_EQ(simulator->spheres()[3].radius, 2.f);
}

TEST_F(scene_tree_scripts, layers_render_lists_and_targets)
{
    // The expected string depends on the limits of the current back end. With a maximum texture
    // size of 16384, the width of 100000 is cut to 16384, and the height of -5 becomes 0 in any
    // case.
    const auto limits = assets::current_gpu_limits();
    const std::string extent = std::to_string(std::min(100000, limits.max_texture_size)) + ",0," +
                               std::to_string(assets::supported_samples_count(3, limits.max_samples));
    // The text starts in the middle of a call because the evaluation below puts
    // "zvl.renderTarget." in front of it.
    const std::string set_up = "setExtent(100000, -5); zvl.renderTarget.setSamplesCount(3);";
    // The same layer and target may be added twice and make two tasks. The later cases go on with
    // rl and l: after clear() one task is added, and the refused addTask with a null layer leaves
    // the count at 1. A null list of sub-geometries counts as empty, and a task index of -1 is an
    // error, not the last task.
    run({
        {"var rl = zvl.RenderList.create('r'); var l = zvl.Layer.create('l');"
         "[typeof rl.addTask(l, zvl.renderTarget), typeof rl.addTask(l, zvl.renderTarget), rl.getTasksCount(),"
         " (rl.clear(), rl.getTasksCount())].join()",
         "undefined,undefined,2,0",
         {}},
        {"rl.addTask(l, zvl.renderTarget, null); [rl.getTaskSubGeometries(0).length,"
         " rl.getTaskTarget(0).getName(), rl.getTaskLayer(0).getName()].join()",
         "0,rt,l",
         {}},
        {"[typeof rl.addTask(null, zvl.renderTarget), rl.getTasksCount()].join()",
         "undefined,1",
         {{"js_binder", error, "A render task needs a layer and a render target"}}},
        {"typeof rl.getTaskLayer(-1)", "undefined", {{"js_binder", error, "task_index < m_tasks.size()"}}},
        {"zvl.renderTarget.getAttachments().map(String).join()", "null,null,null,null", {}},
    });
    EXPECT_EQ(eval_string("zvl.renderTarget." + set_up +
                          "[zvl.renderTarget.getWidth(), zvl.renderTarget.getHeight(),"
                          " zvl.renderTarget.getSamplesCount()].join()"),
              extent);
    // The expected sample count came from a helper, so it is checked here against plain numbers:
    // asking for 3 gives 2 where at least 2 are allowed, otherwise 1.
    EXPECT_EQ(extent.substr(extent.rfind(',') + 1), limits.max_samples >= 2 ? "2" : "1");
}

} // namespace
} // namespace zvl
