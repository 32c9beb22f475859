/*
 * Checks the script API from both ends: the C++ table of blocks, and the `zvl` object that scripts
 * see after registration. The expected order is compared with the table, and the table with the
 * keys of `zvl`, so a block that is moved or lost shows up at the step where it happens. Further
 * tests cover enum values, what scripts may change, registering twice, and objects whose block was
 * not registered. The last one repeats registration on several threads, each round with a context
 * of its own.
 */
#include "zvl/js_engine/api/register_api.hpp"
#include "zvl/js_engine/js_binder.hpp"
#include "zvl/js_engine/scripting/scripting_objects.hpp"
#include "zvl/test_support/js_fixture.hpp"
#include "zvl/interfaces/value_records.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Registers the whole API before each test, with default-constructed factories. The module is
// bound to the base fixture's context, which exists before this member is initialised.
class register_api_test : public zvl::test::js_fixture {
protected:
    void SetUp() override { zvl::register_api(module, {}); }

    zvl::js::bind::module module{ctx()};
};

// The registration order of the whole script API.
const std::vector<std::string> all_blocks = {"PixelFormatType",
                                             "FeatureID",
                                             "TextureFilteringMode",
                                             "AnimationMode",
                                             "AttachmentType",
                                             "BlendingMode",
                                             "ComponentType",
                                             "MorphingType",
                                             "ImageType",
                                             "ProceduralAlgorithmType",
                                             "ProjectionType",
                                             "CameraTextureFormat",
                                             "SegmentationMaskType",
                                             "TriggerType",
                                             "GestureType",
                                             "TriggerStatusType",
                                             "AttachmentLoadOp",
                                             "AttachmentStoreOp",
                                             "Media",
                                             "AudioTrack",
                                             "Video",
                                             "AssetManager",
                                             "Resource",
                                             "Parameter",
                                             "Camera",
                                             "Attachment",
                                             "Face",
                                             "Hand",
                                             "Component",
                                             "Cubemap",
                                             "Entity",
                                             "Morphing",
                                             "BeautyMorphing",
                                             "FaceMorphing",
                                             "FaceTracker",
                                             "HandTracker",
                                             "Image",
                                             "ProceduralTexture",
                                             "CameraComposer",
                                             "TextTexture",
                                             "CameraTexture",
                                             "Mesh",
                                             "Texture",
                                             "Material",
                                             "Layer",
                                             "PhysicsSimulator",
                                             "MeshInstance",
                                             "RenderList",
                                             "RenderTarget",
                                             "Scene",
                                             "SegmentationMask",
                                             "Transformation3D",
                                             "WeightedLut",
                                             "RenderInfo",
                                             "State",
                                             "FeatureParameter",
                                             "Vec3",
                                             "Vec4",
                                             "Mat2x4",
                                             "Mat3x4",
                                             "Mat4x4",
                                             "CameraParameters",
                                             "EyesStatus",
                                             "AttachmentInfo",
                                             "Ear",
                                             "GenderType",
                                             "EyesState",
                                             "PixelRect",
                                             "AcneRegions",
                                             "ActionUnits",
                                             "ActionUnitsData",
                                             "TransformableEvent",
                                             "CameraPosition",
                                             "FaceData",
                                             "ZorRecognitionResult",
                                             "FrameData"};

TEST(api_blocks, order_and_kinds)
{
    // Has to stop the test on a mismatch, since the loop below indexes the table with positions
    // from `all_blocks`.
    ASSERT_EQ(zvl::api::api_blocks.size(), all_blocks.size());
    std::vector<std::string> enums;
    for (std::size_t i = 0; i < all_blocks.size(); ++i) {
        const auto& block = zvl::api::api_blocks[i];
        EXPECT_EQ(block.name, all_blocks[i]) << i;
        if (block.kind == zvl::api::block_kind::enumeration) {
            enums.push_back(block.name);
            EXPECT_TRUE(zvl::api::is_built(block)) << block.name;
        }
    }
    // Eighteen enums open the order; GenderType is the nineteenth and stands apart, between Ear
    // and EyesState, which is why it is checked as the last one.
    EXPECT_EQ(enums.size(), 19u);
    EXPECT_EQ(enums.back(), "GenderType");
    std::size_t values = 0;
    // Each comparison adds 0 or 1, so the sum is the number of value types.
    for (const auto& block : zvl::api::api_blocks)
        values += block.kind == zvl::api::block_kind::value_type;
    EXPECT_EQ(values, 18u);
}

TEST_F(register_api_test, built_blocks_reach_the_module_in_table_order)
{
    // Built from the table and not from `all_blocks`, so this test checks only that registration
    // follows the table. The comma goes in front of every name but the first, matching join().
    std::string expected;
    for (const auto& block : zvl::api::api_blocks)
        if (zvl::api::is_built(block))
            expected += (expected.empty() ? "" : ",") + std::string(block.name);
    // Object.keys lists names in the order they were added, so equal text means equal order as
    // well as equal content.
    EXPECT_EQ(eval_string("Object.keys(zvl).join()"), expected);
    // Every block of the order is built.
    for (const auto& block : zvl::api::api_blocks)
        EXPECT_TRUE(zvl::api::is_built(block)) << block.name;
    // The exact count also shows that registration puts nothing besides the blocks on `zvl`.
    EXPECT_EQ(eval_number("Object.keys(zvl).length"), 76);
    EXPECT_TRUE(errors("java script").empty());
}

// Compares each enum as "NAME=value" text in the order its members were added. That order is not
// always numeric: in FeatureID, RING=19 comes before EYE_BAGS=15, and PULSE=1 follows
// LIPS_CORRECTION=28. The values have gaps too, such as 2 in PixelFormatType, so they cannot be
// derived from a member's position.
TEST_F(register_api_test, enum_members_in_registration_order)
{
    const std::pair<const char*, const char*> enums[] = {
        {"PixelFormatType",
         "R8=0,RG8=1,RGBA8=3,BGRA8=4,R16F=5,RG16F=6,RGBA16F=7,R32F=8,RGBA32F=9,RGB10A2=10,DEPTH16=11,DEPTH24=12,"
         "DEPTH32F=13"},
        {"FeatureID",
         "ZOR=0,ACTION_UNITS=2,BACKGROUND=3,HAIR=4,BROWS=6,EYES=5,SKIN=7,FACE=8,LIPS=9,LIPS_SHINE=10,OCCLUSION=11,"
         "GLASSES=12,ACNE=13,HAND_SKELET=14,RING=19,EYE_BAGS=15,FACE_ACNE=16,RULER=17,HAIR_STRAND=18,NECK=20,"
         "POSE_ESTIMATION=21,BODY=22,NAILS=23,TEX_NAILS=26,ACNE_EYEBAGS=24,HAND_GESTURES=25,EYES_CORRECTION=27,"
         "LIPS_CORRECTION=28,PULSE=1,LIGHT_CORRECTION=29,WATCH=30,EARS=32,ACTION_UNITS_ANTIJITTER=33,"
         "FACE_ATTRIBUTES=35,PUPILLARY_DISTANCE=36,FROWN_DETECTION=37,GENDER_DETECT=38,TEETH_TONE=39,"
         "LIGHT_SOURCE=40,CHROMAKEY=41,LIPS_GLARE=42"},
        {"TextureFilteringMode", "POINT=0,LINEAR=1,TRILINEAR=2"},
        {"AnimationMode", "OFF=0,LOOP=1,ONCE=2,ONCE_REVERSED=3,FIXED=4"},
        {"AttachmentType", "COLOR=0,DEPTH=1"},
        {"BlendingMode", "OFF=0,ALPHA=1,PREMUL_ALPHA=2,ALPHA_RGBA=3,SCREEN=4,ADD=5,MULTIPLY=6,MIN=7,MAX=8"},
        {"ComponentType", "FACE_TRACKER=0,TRANSFORMATION=1,MESH_INSTANCE=2,FACE_MORPHING=3"},
        {"MorphingType", "BEAUTY=0,MESH=1,LIPS=2"},
        {"ImageType", "ATTACHMENT=0,CUBEMAP=1,SEGM_MASK=2,TEXTURE=3,CAMERA_TEXTURE=4,VIDEO=5,LUT=6,TEXT_TEXTURE=7,"
                      "PROCEDURAL_TEXTURE=8"},
        {"ProceduralAlgorithmType", "CAMERA_COMPOSER=0"},
        {"ProjectionType", "ORTHOGRAPHIC=0,PERSPECTIVE=1"},
        {"CameraTextureFormat", "Y=0,U=1,V=2,UV=3,RGBA=4"},
        {"SegmentationMaskType",
         "BACKGROUND=0,HAIR=1,SKIN=2,LIPS=3,TEETH=4,L_EYE=5,R_EYE=6,L_EYE_PUPIL=7,R_EYE_PUPIL=8,"
         "L_EYE_CORNEOSCLERA=9,R_EYE_CORNEOSCLERA=10,LIPS_SHINING=11,OCCLUSION=12,BODY=13,HAIR_STRAND=14,NECK=15,"
         "L_BROW=16,R_BROW=17,FACE=19,FACE_SKIN=20"},
        {"TriggerType", "LEFT_EYE_STATUS=0,RIGHT_EYE_STATUS=1,SMILE_STATUS=2,MOUTH_STATUS=3,BROWS_RAISED_STATUS=4,"
                        "BROWS_SHIFTED_STATUS=5,GLASSES_STATUS=6"},
        {"GestureType", "NO_GESTURE=0,LIKE=1,OK=2,PALM=3,ROCK=4,VICTORY=5"},
        {"TriggerStatusType", "OPENED=0,CLOSED=1,EXISTS=2,DOESNT_EXIST=3"},
        {"AttachmentLoadOp", "DONT_CARE=0,CLEAR=1,LOAD=2"},
        {"AttachmentStoreOp", "SAVE=0,DISCARD=1"},
        {"GenderType", "UNDEFINED=0,MALE=1,FEMALE=2"},
    };
    for (auto [name, members] : enums) {
        // All rounds share one context; `var` allows `e` to be declared again each time.
        EXPECT_EQ(eval_string(std::string("var e = zvl.") + name +
                              "; Object.keys(e).map(function (k) { return k + '=' + e[k]; }).join()"),
                  members)
            << name;
        // Index 0 gives undefined because no number maps back to a name. `typeof` binds tighter
        // than `+`, so the text is "undefined" followed by the result of the prototype comparison.
        EXPECT_EQ(eval_string(std::string("typeof zvl.") + name + "[0] + (Object.getPrototypeOf(zvl." + name +
                              ") === Object.prototype)"),
                  "undefinedtrue")
            << name;
    }
}

// Existing names on `zvl` and in its enums can be neither replaced nor deleted, while new ones may
// be added to an enum. Outside strict mode a refused change is silently ignored, so those cases
// read the value back; in strict mode the same change throws a TypeError.
TEST_F(register_api_test, registered_names_are_fixed)
{
    // The scripts run in order in one context, so a change made by one is visible to the next. The
    // "|||" case joins four undefined values, each of which becomes empty text. Vec3 components
    // are floats: 0.1 is rounded when stored and reads back as 0.10000000149011612, and arguments
    // left out become NaN. Scene and Ear exist as names but cannot be constructed by a script.
    const std::pair<const char*, const char*> cases[] = {
        {"zvl.FeatureID.HAIR = 100; zvl.FeatureID.HAIR", "4"},
        {"'use strict'; try { zvl.FeatureID.HAIR = 100; 'set' } catch (e) { e.name }", "TypeError"},
        {"delete zvl.BlendingMode.ADD; zvl.BlendingMode.ADD", "5"},
        {"'use strict'; try { delete zvl.BlendingMode.ADD; 'deleted' } catch (e) { e.name }", "TypeError"},
        {"zvl.PixelFormatType = 1; delete zvl.Vec3; typeof zvl.PixelFormatType + typeof zvl.Vec3", "objectobject"},
        {"'use strict'; try { zvl.CameraTextureFormat = {}; 'set' } catch (e) { e.name }", "TypeError"},
        // Names only: no numeric keys, each enum its own namespace, still
        // extensible.
        {"[zvl.GenderType[1], zvl.PixelFormatType[2], zvl.SegmentationMaskType[18], zvl.FeatureID.NOPE].join('|')",
         "|||"},
        {"[zvl.FeatureID.HAIR, zvl.SegmentationMaskType.HAIR, zvl.MorphingType.LIPS, zvl.FeatureID.LIPS].join()",
         "4,1,2,9"},
        {"zvl.FeatureID.EXTRA = 1; zvl.FeatureID.EXTRA", "1"},
        {"try { new zvl.Scene(); 'made' } catch (e) { e.name }", "TypeError"},
        {"try { new zvl.Ear(); 'made' } catch (e) { e.name }", "TypeError"},
        {"var v = new zvl.Vec3(); [v.x, v.y, v.z].join()", "NaN,NaN,NaN"},
        {"var w = new zvl.Vec3(0, 0, 0); w.x = 0.1; w.x", "0.10000000149011612"},
    };
    for (auto [script, expected] : cases)
        EXPECT_EQ(eval_string(script), expected) << script;
}

// Registers again through the same module and then through a second module on the same context.
// Both calls must leave the existing blocks alone, so what counts is whether the context was
// registered, not which module object is used.
TEST_F(register_api_test, a_context_is_registered_once)
{
    // One object and one extra enum member, each of which would show a replaced block: `kept`
    // through its accessors, LATER by being gone.
    eval("var kept = new zvl.Vec3(1, 2, 3); zvl.FeatureID.LATER = 1;");
    zvl::register_api(module, {});
    zvl::js::bind::module again(ctx());
    zvl::register_api(again, {});
    // Objects made before keep their class, and the enum objects stay the
    // ones scripts already changed.
    EXPECT_EQ(eval_string("[kept.x, kept.y, kept.z, zvl.FeatureID.LATER].join()"), "1,2,3,1");
}

// A record whose script block is not built in any context.
struct unbuilt_record {
    float v = 1;
};

// Its class is registered in the test below but its result type is not, so the call itself
// succeeds and the failure comes when the result is converted for the script.
struct unbuilt_source {
    unbuilt_record get() const { return {}; }
};

// Does not register the API as register_api_test does, so each block a test needs has to be added
// by hand.
class unbuilt_blocks : public zvl::test::js_fixture {};

TEST_F(unbuilt_blocks, returning_their_objects_logs_and_gives_undefined)
{
    zvl::js::bind::module module(ctx());
    zvl::js::bind::class_registrar<unbuilt_source>(module, "UnbuiltSource")
        .method("get", zvl::js::bind::fwrapper<&unbuilt_source::get>{});
    // Vec3 is not registered in this context: its block did not run here.
    zvl::scripting::register_scripting_classes(module);
    unbuilt_source source;
    zvl::scripting::teeth_tone teeth;
    // The instance appears on `zvl` under its class name with a small first letter:
    // "UnbuiltSource" becomes `zvl.unbuiltSource`. Both objects are locals that live until the
    // test ends, past the last script that uses them.
    zvl::expose_instance_to_js(module, "UnbuiltSource", &source);
    zvl::expose_instance_to_js(module, "TeethTone", &teeth);

    // 'went on' shows that neither call threw into the script, since an exception would have ended
    // the array before its last element.
    EXPECT_EQ(eval_string("[typeof zvl.unbuiltSource.get(), typeof zvl.teethTone.getValue(), 'went on'].join()"),
              "undefined,undefined,went on");
    auto logged = errors("js_binder");
    // One entry for each failed conversion. They go to the binder's channel, and the script error
    // channel stays empty because no exception reached the script.
    ASSERT_EQ(logged.size(), 2u);
    for (const auto& line : logged)
        EXPECT_TRUE(line.starts_with("Exception: ")) << line;
    EXPECT_TRUE(errors("java script").empty());
}

// Contexts are created, registered and destroyed on four threads at once, so state shared between
// registrations would be used concurrently. Each thread does five rounds with a new context, which
// gives the 20 good results expected at the end.
TEST(register_api, contexts_on_several_threads)
{
    // Shared by all threads, hence atomic. Threads only count successes, and the single check is
    // made on the test's own thread.
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([&good, t] {
            for (int round = 0; round < 5; ++round) {
                // Declared before the context that is built on it, so it is destroyed after it.
                zvl::resource_context resources;
                zvl::js::context ctx(resources);
                zvl::js::bind::module module(ctx);
                zvl::register_api(module, {});
                // Makes the vector from C++, which needs the Vec3 block registered in this very
                // context.
                auto made = zvl::js::bind::js_traits<zvl::interfaces::vec3>::to_js(
                    ctx, zvl::interfaces::vec3{static_cast<float>(t), 1, 2});
                ctx.global_object().set_property("made", made);
                // For thread 3 the text is "3,1,2,32": the vector's components, then the value of
                // EARS. A vector from another thread would show a different first number.
                auto text = ctx.evaluate_script("[made.x, made.y, made.z, zvl.FeatureID.EARS].join()").try_to_string();
                if (text == std::to_string(t) + ",1,2,32")
                    ++good;
            }
        });
    }
    // Every thread must finish before `good` is read, and a thread still joinable when destroyed
    // would end the program.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(good.load(), 20);
}

} // namespace
