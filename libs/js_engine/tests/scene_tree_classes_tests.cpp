/*
 * Checks the ten scene-tree classes as scripts see them: their names, method lists and order, how
 * objects are created and cast, and how arguments and results cross between script and native
 * code. The fixture registers the API with double factories and exposes an entity, a render target
 * and a mesh instance, so a test runs a script and then reads the doubles. Refused calls are part
 * of what is checked: a bound call that fails logs an "Exception: " record and gives undefined,
 * and the script carries on, so tests count and match those records too.
 */
#include "scene_tree_doubles.hpp"

#include "zvl/js_engine/api/register_api.hpp"
#include "zvl/test_support/js_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace zvl::test;

// The method lists of the ten classes, in registration order.
struct golden_class {
    const char* name;
    // Joined by commas in the order Object.keys() lists them and compared as one string, so a
    // method added or moved in the binding has to be added or moved at the same place here.
    const char* methods;
    // A script expression giving an instance, or null for none.
    const char* instance;
};

// The order of the rows matters as well: it is compared with the order of the classes in the
// module.
const golden_class golden_classes[] = {
    {"Component", "getComponentType,asFaceTracker,asMeshInstance,asFaceMorphing,asTransformation",
     "zvl.Transformation3D.create().asComponent()"},
    {"Entity",
     "setName,getName,addChild,removeChild,getChildren,clearChildren,findChildByName,getParent,setActive,"
     "addIntoLayer,removeFromLayer,getLayers,addComponent,getComponent,removeComponent",
     "zvl.entity"},
    {"FaceTracker",
     "create,setFace,getFace,hasFace,isMouthOpen,isSmiling,isEyebrowsUp,isDisgust,asComponent,getEyesStatus,getEars,"
     "getGender",
     "zvl.FaceTracker.create()"},
    {"HandTracker", "create,setHand,getHand,asComponent,setType", "zvl.HandTracker.create()"},
    {"Layer", "create,setName,getName,setActive,isActive,enableMorphing,isMorphingEnabled", "zvl.Layer.create('l')"},
    {"PhysicsSimulator", "setInvMass,setConstraint,setDamping,setSphereCollider,setGravity,setBonesInMvSpace,reset",
     "zvl.meshInstance.getPhysicsSimulator()"},
    {"MeshInstance",
     "create,setVisible,isVisible,setSubGeometryMaterial,getSubGeometryMaterial,getMaterials,setMesh,getMesh,"
     "animationChange,animationPlay,animationPause,animationSeek,getAnimation,getAnimationMode,getAnimationPosNS,"
     "isAnimationPlaying,getAnimationDurationNS,asComponent,getAnimationTimeOffsetNS,setAnimationTimeOffsetNS,"
     "getPhysicsSimulator",
     "zvl.MeshInstance.create()"},
    {"RenderList", "create,setName,getName,addTask,getTaskLayer,getTaskTarget,getTasksCount,getTaskSubGeometries,clear",
     "zvl.RenderList.create('r')"},
    {"RenderTarget",
     "getName,setSamplesCount,getSamplesCount,setExtent,getWidth,getHeight,setScale,getScale,addAttachment,"
     "removeAttachment,getAttachments,requestReadPixel",
     "zvl.renderTarget"},
    {"Transformation3D", "create,asComponent,setTranslation,getTranslation,setRotation,getRotation,setScale,getScale",
     "zvl.Transformation3D.create()"},
};

class scene_tree_classes : public js_fixture {
protected:
    void SetUp() override
    {
        // The factories make the objects behind each `create` call; they have to be handed over
        // when the API is registered.
        zvl::register_api(module, scene_tree_factories());
        mesh->physics = physics;
        // Scripts get raw addresses here, and the shared pointers below keep the objects alive, so
        // a test must not replace those members while scripts still use them.
        zvl::expose_instance_to_js<entity>(module, "Entity", root.get());
        zvl::expose_instance_to_js<render_target>(module, "RenderTarget", target.get());
        zvl::expose_instance_to_js<mesh_instance>(module, "MeshInstance", mesh.get());
    }

    // The logged failures of bound calls, each checked to be a guard record.
    std::vector<std::string> failures()
    {
        // Only the binder's own records are returned; errors logged under "java script" have to be
        // read separately.
        auto logged = errors("js_binder");
        for (const auto& line : logged)
            EXPECT_TRUE(line.starts_with("Exception: ")) << line;
        return logged;
    }

    zvl::js::bind::module module{ctx()};
    std::shared_ptr<entity_double> root = std::make_shared<entity_double>("root");
    std::shared_ptr<render_target_double> target = std::make_shared<render_target_double>();
    std::shared_ptr<mesh_instance_double> mesh = std::make_shared<mesh_instance_double>();
    std::shared_ptr<physics_double> physics = std::make_shared<physics_double>();
};

TEST_F(scene_tree_classes, classes_reach_the_module_in_table_order)
{
    std::string expected;
    for (const auto& c : golden_classes)
        expected += (expected.empty() ? "" : ",") + std::string(c.name);
    // The same names again, but in quotes, so that they form a script array.
    std::string names;
    for (const auto& c : golden_classes)
        names += std::string(names.empty() ? "" : ",") + "'" + c.name + "'";
    // The filter walks the module's own keys, so the result shows the module's order and not that
    // of `wanted`; names outside the ten classes are skipped.
    EXPECT_EQ(eval_string("var wanted = [" + names +
                          "]; Object.keys(zvl).filter(function (k) { "
                          "return wanted.indexOf(k) >= 0; }).join()"),
              expected);
}

TEST_F(scene_tree_classes, method_lists_equal_the_golden_lists)
{
    for (const auto& c : golden_classes) {
        SCOPED_TRACE(c.name);
        // The class object and an instance must list the same methods, which is also why `create`
        // can be called on either.
        EXPECT_EQ(eval_string(std::string("Object.keys(zvl.") + c.name + ").join()"), c.methods);
        EXPECT_EQ(eval_string(std::string("Object.keys(") + c.instance + ").join()"), c.methods);
        // Scripts cannot construct these classes with `new`; instances come from `create`, from
        // results of other calls or from the exposed objects.
        EXPECT_EQ(eval_string(std::string("try { new zvl.") + c.name + "(); 'made' } catch (e) { e.name }"),
                  "TypeError");
    }
    EXPECT_TRUE(failures().empty());
}

TEST_F(scene_tree_classes, create_works_on_the_class_object_and_on_an_instance)
{
    // The six classes whose golden list starts with "create". A class that gains a factory needs a
    // row here, with an argument if it takes a name.
    const std::pair<const char*, const char*> creates[] = {
        {"FaceTracker", ""},  {"HandTracker", ""},   {"Layer", "'n'"},
        {"MeshInstance", ""}, {"RenderList", "'n'"}, {"Transformation3D", ""},
    };
    for (auto [name, arg] : creates) {
        SCOPED_TRACE(name);
        std::string made = std::string("zvl.") + name + ".create(" + arg + ")";
        EXPECT_EQ(eval_string("var a = " + made + "; var b = a.create(" + arg +
                              "); [Object.keys(a).length > 0, Object.keys(b).join() === Object.keys(a).join(), a !== b]"
                              ".join()"),
                  "true,true,true");
    }
    // Creating through an instance makes a separate object: the first layer keeps the name "a".
    EXPECT_EQ(eval_string("var l = zvl.Layer.create('a'); var m = l.create('b'); [l.getName(), m.getName()].join()"),
              "a,b");
    EXPECT_TRUE(failures().empty());
}

TEST_F(scene_tree_classes, casts_give_the_class_of_the_kind_or_fail)
{
    // A cast works only for the component's own kind. A hand tracker has no cast among the four,
    // so all of them give undefined, while the transformation row shows that the value set before
    // the cast is still there after it.
    const std::pair<const char*, const char*> cases[] = {
        {"zvl.Transformation3D.create().asComponent().getComponentType()", "1"},
        {"var h = zvl.HandTracker.create().asComponent(); [h.getComponentType(), typeof h.asFaceTracker(), "
         "typeof h.asMeshInstance(), typeof h.asFaceMorphing(), typeof h.asTransformation()].join()",
         "4,undefined,undefined,undefined,undefined"},
        {"var t = zvl.Transformation3D.create(); t.setTranslation(new zvl.Vec3(4, 5, 6)); "
         "t.asComponent().asTransformation().getTranslation().z",
         "6"},
        {"zvl.MeshInstance.create().asComponent().asMeshInstance().isVisible()", "false"},
        {"zvl.FaceTracker.create().asComponent().asFaceTracker().getGender()", "0"},
    };
    for (auto [script, expected] : cases)
        EXPECT_EQ(eval_string(script), expected) << script;
    auto logged = failures();
    // All four records come from the hand tracker row; the other rows must not log anything.
    ASSERT_EQ(logged.size(), 4u);
    for (const auto& line : logged)
        EXPECT_TRUE(line.ends_with("Bad component cast")) << line;
}

TEST_F(scene_tree_classes, results_of_classes_bound_later_fail_the_call_only)
{
    // The exposed mesh is set visible and read at the end of the script, which shows that the
    // failed cast before it did not stop the script. The list and the mesh of the new instance are
    // simply empty and null, with no record.
    mesh->visible = true;
    EXPECT_EQ(eval_string("var m = zvl.MeshInstance.create(); [typeof m.asComponent().asFaceMorphing(), "
                          "m.getMaterials().length, String(m.getMesh()), zvl.meshInstance.isVisible()].join()"),
              "undefined,0,null,true");
    auto logged = failures();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("Bad component cast"), std::string::npos) << logged[0];
}

// Times cross as signed numbers; what reaches the unsigned track times.
TEST_F(scene_tree_classes, animation_times_convert_as_signed_numbers)
{
    // `argument` is pasted into the script as source text, so an empty one is a call without
    // arguments. Negative values, NaN and a missing argument give 0, and 7.9 is cut to 7.
    // 4294967301 is 2^32 + 5 and would arrive as 5 if it passed through 32 bits. 2**63 no longer
    // fits a signed 64-bit number and gives 0, while 2**63 - 1024, the largest double below it,
    // arrives intact.
    const struct {
        const char* argument;
        std::uint64_t received;
    } cases[] = {
        {"-5", 0},
        {"NaN", 0},
        {"", 0},
        {"-1e30", 0},
        {"7.9", 7},
        {"'12'", 12},
        {"4294967301", 4294967301},
        {"1e30", 0},
        {"2**63", 0},
        {"2**63 - 1024", std::uint64_t{9223372036854774784u}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        // Cleared for each row, so exactly one seek is expected even when the argument is refused
        // a value and turned into 0.
        mesh->seeks.clear();
        eval(std::string("zvl.meshInstance.animationSeek(") + c.argument + ")");
        ASSERT_EQ(mesh->seeks.size(), 1u);
        EXPECT_EQ(mesh->seeks[0], c.received);
        // A value that no row expects, so an offset of 0 proves that the call wrote it and did not
        // just leave it alone.
        mesh->offset = 99;
        eval(std::string("zvl.meshInstance.setAnimationTimeOffsetNS(") + c.argument + ")");
        EXPECT_EQ(mesh->offset, c.received);
    }
    // Script numbers are doubles, which hold every integer up to 2^53 exactly, so this duration
    // must come back digit for digit.
    mesh->duration = std::uint64_t{1} << 53;
    mesh->offset = 1500000000;
    EXPECT_EQ(eval_string("[zvl.meshInstance.getAnimationDurationNS(), zvl.meshInstance.getAnimationTimeOffsetNS(), "
                          "zvl.meshInstance.getAnimationPosNS()].join()"),
              "9007199254740992,1500000000,-1");
    // The mode is cut to a whole number as well: 2.7 is stored as 2.
    EXPECT_EQ(eval_string("zvl.meshInstance.animationChange('a', 2.7); zvl.meshInstance.getAnimationMode()"), "2");
    EXPECT_EQ(mesh->animation, "a");
    // Capital M: this calls the method on the class object, which has no native object behind it,
    // so it is the one call here that fails.
    EXPECT_EQ(eval_string("typeof zvl.MeshInstance.getAnimationDurationNS()"), "undefined");
    auto logged = failures();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("private data is null"), std::string::npos) << logged[0];
}

TEST_F(scene_tree_classes, transformation_values_are_copies)
{
    // Each getter builds a new script object, so writing 9 into `v` changes neither the
    // transformation nor the next result, and v === w is false. In the last row four unsuitable
    // arguments are refused one by one, and the translation set before them stays at 1.
    const std::pair<const char*, const char*> cases[] = {
        {"var t = zvl.Transformation3D.create(); t.setTranslation(new zvl.Vec3(1, 2, 3)); var v = t.getTranslation(); "
         "v.x = 9; var w = t.getTranslation(); [w.x, w.y, w.z, v === w].join()",
         "1,2,3,false"},
        {"var t = zvl.Transformation3D.create(); var s = t.getScale(); [s.x, s.y, s.z].join()", "1,1,1"},
        {"var t = zvl.Transformation3D.create(); t.setRotation(new zvl.Vec3(0.5, 0, 0)); t.getRotation().x", "0.5"},
        {"var t = zvl.Transformation3D.create(); t.setTranslation(new zvl.Vec3(1, 1, 1)); t.setTranslation(); "
         "t.setTranslation(null); t.setTranslation({x: 5}); t.setTranslation(zvl.Layer.create('l')); "
         "t.getTranslation().x",
         "1"},
    };
    for (auto [script, expected] : cases)
        EXPECT_EQ(eval_string(script), expected) << script;
    auto logged = failures();
    ASSERT_EQ(logged.size(), 4u);
    // In the order of the calls: a missing argument and null are not objects, {x: 5} is an object
    // without native data, and a layer has native data of another class.
    const char* texts[] = {"js value is not an object", "js value is not an object", "private data is null",
                           "js value is an object of another class"};
    for (std::size_t i = 0; i < logged.size(); ++i)
        EXPECT_NE(logged[i].find(texts[i]), std::string::npos) << logged[i];
}

TEST_F(scene_tree_classes, physics_rows_hand_over_their_arguments)
{
    // One script covers all rows. -9.5 and 0.25 have exact float forms, so the checks below can
    // compare with ==.
    eval("var p = zvl.meshInstance.getPhysicsSimulator(); p.setGravity(new zvl.Vec3(0, -9.5, 0)); p.setDamping(0.25);"
         "p.setInvMass('Spine', 0); p.setSphereCollider(3, new zvl.Vec3(1, 2, 3), 2);"
         "p.setSphereCollider(-1, new zvl.Vec3(0, 0, 0), 1); p.setSphereCollider(2.9, null, 1);"
         "p.setConstraint('a', 'b', 1); p.setBonesInMvSpace(1); p.reset();");
    EXPECT_EQ(physics->gravity, (vec3{0, -9.5f, 0}));
    EXPECT_EQ(physics->damping, 0.25f);
    ASSERT_EQ(physics->inv_masses.size(), 1u);
    EXPECT_EQ(physics->inv_masses[0], (std::pair<std::string, float>{"Spine", 0.f}));
    // Three calls were made but only two arrive: the one with a null centre is refused before it
    // reaches the simulator, and it is the single failure counted below.
    ASSERT_EQ(physics->colliders.size(), 2u);
    EXPECT_EQ(physics->colliders[0].index, 3u);
    EXPECT_EQ(physics->colliders[0].centre, (vec3{1, 2, 3}));
    EXPECT_EQ(physics->colliders[0].radius, 2.f);
    // The simulator sees the unsigned form and refuses it by its own bound.
    EXPECT_EQ(physics->colliders[1].index, 0xffffffffu);
    EXPECT_EQ(physics->constraints, 1);
    EXPECT_TRUE(physics->mv_space);
    EXPECT_EQ(physics->resets, 1);
    EXPECT_EQ(failures().size(), 1u);

    // A mesh instance without a simulator is a normal state: the script gets null, not a logged
    // failure.
    mesh->physics.reset();
    EXPECT_EQ(eval_string("String(zvl.meshInstance.getPhysicsSimulator())"), "null");
}

TEST_F(scene_tree_classes, render_list_tasks)
{
    // The third row tries values that are not proper name lists. Each still adds a task, so the
    // count rises from 1 to 5, but only {length: 2} yields entries; the huge length yields none.
    // In the last row nothing is added, since a task needs both a layer and a target.
    const std::pair<const char*, const char*> cases[] = {
        // addTask answers undefined; the tasks are counted.
        {"var r = zvl.RenderList.create('r'); var l = zvl.Layer.create('l'); "
         "[typeof r.addTask(l, zvl.renderTarget), typeof r.addTask(l, zvl.renderTarget, ['a', 'b']), "
         "r.getTasksCount(), r.getTaskSubGeometries(1).join('+'), r.getTaskLayer(1).getName(), "
         "r.getTaskTarget(0).getName()].join()",
         "undefined,undefined,2,a+b,l,rt"},
        {"var r = zvl.RenderList.create('r'); r.addTask(zvl.Layer.create('l'), zvl.renderTarget); r.clear(); "
         "r.getTasksCount()",
         "0"},
        {"var r = zvl.RenderList.create('r'); var l = zvl.Layer.create('l'); "
         "[null, 5, 'ab', {length: 2147483647}, {length: 2}].map(function (s) { "
         "r.addTask(l, zvl.renderTarget, s); "
         "return r.getTasksCount() + ':' + r.getTaskSubGeometries(r.getTasksCount() - 1).length; "
         "}).join()",
         "1:0,2:0,3:0,4:0,5:2"},
        {"var r = zvl.RenderList.create('r'); [typeof r.addTask(null, zvl.renderTarget), "
         "typeof r.addTask(zvl.Layer.create('l')), typeof r.getTaskLayer(-1), r.getTasksCount()].join()",
         "undefined,undefined,undefined,0"},
    };
    for (auto [script, expected] : cases)
        EXPECT_EQ(eval_string(script), expected) << script;
    auto logged = failures();
    // Three records for the three failing calls of the last row, in order: null layer, missing
    // target, index -1. A null layer gets past the argument conversion and is refused by the list
    // itself; a missing target is refused during conversion.
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_TRUE(logged[0].ends_with("A render task needs a layer and a render target")) << logged[0];
    EXPECT_NE(logged[1].find("js value is not an object"), std::string::npos) << logged[1];
    EXPECT_TRUE(logged[2].ends_with("task_index < m_tasks.size()")) << logged[2];
}

TEST_F(scene_tree_classes, render_target_rows)
{
    // A sample count of 2.5 is cut to 2, while the scale keeps its fraction. Four attachment
    // places are reported even though nothing was attached, each as null.
    EXPECT_EQ(eval_string("var t = zvl.renderTarget; t.setExtent(64, 32); t.setSamplesCount(2.5); t.setScale(0.5);"
                          "t.requestReadPixel(3, 4); [t.getName(), t.getWidth(), t.getHeight(), t.getSamplesCount(),"
                          " t.getScale(), t.getAttachments().map(String).join('|')].join()"),
              "rt,64,32,2,0.5,null|null|null|null");
    EXPECT_EQ(target->reads, (std::vector<std::pair<std::int32_t, std::int32_t>>{{3, 4}}));
    // A missing number counts as 0 here and is not refused, so the height of 32 set above is
    // overwritten.
    EXPECT_EQ(eval_string("zvl.renderTarget.setExtent(7); zvl.renderTarget.getHeight()"), "0");
    EXPECT_TRUE(failures().empty());
}

TEST_F(scene_tree_classes, tracker_rows)
{
    // A new tracker has no face and answers false to the face questions, but reports both eyes as
    // open.
    const std::pair<const char*, const char*> cases[] = {
        {"var f = zvl.FaceTracker.create(); [String(f.getFace()), f.hasFace(), f.isMouthOpen(), f.isSmiling(), "
         "f.isEyebrowsUp(), f.isDisgust(), f.getEyesStatus().isLeftOpen, f.getEyesStatus().isRightOpen, "
         "f.getEars().length, f.getGender()].join()",
         "null,false,false,false,false,false,true,true,0,0"},
        {"var f = zvl.FaceTracker.create(); f.setFace(); f.setFace(5); String(f.getFace())", "null"},
        {"var h = zvl.HandTracker.create(); h.setType(7); h.setHand(null); String(h.getHand())", "null"},
    };
    for (auto [script, expected] : cases)
        EXPECT_EQ(eval_string(script), expected) << script;
    auto logged = failures();
    // Both records come from setFace(), called without an argument and with 5. setHand(null) logs
    // nothing: null is a valid way to say there is no hand.
    ASSERT_EQ(logged.size(), 2u);
    for (const auto& line : logged)
        EXPECT_NE(line.find("js value is not an object"), std::string::npos) << line;
}

// Untrusted scripts calling rows the wrong way: each call is refused with
// its own text and the native objects stay as they were.
TEST_F(scene_tree_classes, hostile_calls_are_refused)
{
    // A row with null for `tag` is a call that must go through without any record. The tag tells
    // where a call was stopped: "java script" when no native method was found for the object it
    // was called on, "js_binder" when the method was found but refused its object or arguments.
    // Methods are looked up by the object they are called on, so the entity's getName called on a
    // layer gives the layer's name, while addChild, which a layer lacks, fails.
    const struct {
        const char* script;
        const char* result;
        const char* tag;
        const char* logged;
    } cases[] = {
        {"typeof zvl.Entity.getName()", "undefined", "js_binder", "private data is null"},
        {"var f = zvl.entity.getName; typeof f()", "undefined", "java script",
         "no implementation found for globa function `getName`"},
        {"var l = zvl.Layer.create('l'); typeof zvl.entity.addChild.call(l, zvl.entity)", "undefined", "java script",
         "no implementation found for function `addChild`"},
        {"zvl.entity.getName.call(zvl.Layer.create('the layer'))", "the layer", nullptr, nullptr},
        {"zvl.entity.addChild(zvl.Layer.create('l')); zvl.entity.getChildren().length", "0", "js_binder",
         "js value is an object of another class"},
        {"zvl.entity.addChild(5); zvl.entity.getChildren().length", "0", "js_binder", "js value is not an object"},
        {"zvl.entity.addChild(); zvl.entity.getChildren().length", "0", "js_binder", "js value is not an object"},
        {"typeof zvl.Transformation3D.create().setTranslation({x: 1})", "undefined", "js_binder",
         "private data is null"},
        {"zvl.entity.setName(); zvl.entity.getName()", "undefined", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // Without this, records from earlier rows would add to the count of exactly one below.
        logs.clear();
        EXPECT_EQ(eval_string(c.script), c.result);
        if (c.tag == nullptr) {
            EXPECT_TRUE(errors("js_binder").empty());
            EXPECT_TRUE(errors("java script").empty());
            continue;
        }
        auto logged = errors(c.tag);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find(c.logged), std::string::npos) << logged[0];
    }
    // Checked on the native entity after all rows, so a child added behind a refused call would be
    // noticed even if the script's own count said 0.
    EXPECT_TRUE(root->children.empty());
}

} // namespace
