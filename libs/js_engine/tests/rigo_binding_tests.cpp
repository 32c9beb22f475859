/*
 * Exercises the script binding of the legacy engine end to end: a test evaluates JavaScript text,
 * feeds in frames or input events, and then checks what the script sees, what the doubles recorded
 * and what was logged. A shared fixture owns the temporary resource folder, the log recorder, the
 * scene and access doubles and the binding, so each test starts with a fresh engine. Text passed
 * to the binding also pulls in a compatibility script ahead of the first non-empty one, which
 * makes the order of evaluations significant. Frames go through `update` and then `late_update`,
 * and results come back as strings, usually joined lists, so that one comparison covers several
 * values.
 */
#include "legacy_scene_doubles.hpp"
#include "face_result.hpp"
#include "recorded_calls.hpp"

#include "zvl/js_engine/scripting/rigo_binding.hpp"
#include "zvl/test_support/log_recorder.hpp"
#include "zvl/test_support/temp_folder.hpp"
#include "zvl/types/event_pool.hpp"
#include "zvl/types/frame_data.hpp"
#include "zvl/types/frame_events.hpp"
#include "zvl/types/frame_results.hpp"
#include "zvl/types/full_image.hpp"
#include "zvl/types/shared_events.hpp"
#include "zvl/types/zor_recognition_result.hpp"
#include "zvl/utils/resource_manager.hpp"

#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zvl::severity_level;
using zvl::scripting::rigo_binding;

// glm's constructor takes w first, so this is the unit rotation, and scripts read it back as
// 0,0,0,1.
const glm::quat identity(1, 0, 0, 0);

// Every global handler records its call in `seen`.
constexpr const char* recorder = R"(
var seen = [];
function onZORUpdate(a, b) { seen.push('zor(' + a.length + ';' + b.length + ';' + a[0] + ')'); }
function onUpdate() { seen.push('update(' + arguments.length + ')'); }
function onLateUpdate() { seen.push('late(' + arguments.length + ')'); }
)";

// One face; the recorder prints its first landmark.
std::unique_ptr<zvl::zor_recognition_result, zvl::event_deleter> one_face(std::int32_t detected, std::size_t latents)
{
    // The list has four values and starts with 7, which is where the "4" and the "7" in an
    // expected text such as `zor(4;31;7)` come from.
    return zvl::test::one_face(detected, latents, {7.f, 2.f, 3.f, 4.f});
}

// The legacy engine over doubles; the SDK's resource folder holds the
// compatibility script the test writes.
class rigo_binding_test : public ::testing::Test {
protected:
    // The members, the binding included, are already built when this body runs. The paths and the
    // script file can still be set up here because zor.js is needed only when the first text is
    // evaluated.
    rigo_binding_test()
    {
        manager.add_url_scheme_handler("file");
        manager.add_resource_path("file:///");
        manager.add_resource_path("file://" + builtin().string());
        // Some tests delete or rewrite zor.js while they run, so a lookup has to reflect the disk
        // and not an earlier read.
        manager.set_use_cache(false);
        write_compatibility_script("var zorLoaded = 'yes';\n");
        // Both doubles must refer to the same assets: tests add images and tracks through
        // `scene.assets` and expect the script calls to find them.
        access->assets = scene.assets;
    }

    fs::path builtin() const { return folder.path() / "resources"; }

    // Replaces any earlier script, since opening the stream truncates the file. The stream is a
    // temporary, so it is flushed and closed at the end of its statement and the next evaluation
    // reads the complete text.
    void write_compatibility_script(const std::string& text)
    {
        fs::create_directories(builtin() / "zor");
        std::ofstream(builtin() / "zor" / "zor.js", std::ios::binary) << text;
    }

    // This goes through the binding like any other text, so when it is a test's first evaluation
    // it is also the one that brings in the compatibility script.
    std::string eval_string(const std::string& script) { return zvl::test::eval_text(binding, script); }

    // Handler calls recorded since the last call.
    std::string seen() { return zvl::test::take_seen(binding); }

    // Counts records under the two tags by which script failures are recognised here. Errors
    // logged under "RigoAPI" are not included, so a test can expect such an error and still
    // require zero from this count.
    std::size_t script_errors() const
    {
        return logs.with_tag("java script").size() + logs.with_tag("js_binder").size();
    }

    // Declaration order matters from here on: members are built top to bottom and destroyed in
    // reverse.
    zvl::test::temp_folder folder;
    zvl::resource_manager manager;
    // Has to precede `binding`, because the first test expects the record logged during the
    // binding's construction.
    zvl::test::log_recorder logs;
    zvl::resource_context resources;
    zvl::test::legacy_scene_double scene;
    std::shared_ptr<zvl::test::legacy_access_double> access = std::make_shared<zvl::test::legacy_access_double>();
    // Stays last: its initialiser uses `resources`, `scene` and `access`, and being destroyed
    // first it cannot outlive them.
    rigo_binding binding{resources, scene, zvl::test::scene_tree_factories(), access};
};

TEST_F(rigo_binding_test, construction_exposes_the_api_the_scene_and_a_fixed_rigo_api)
{
    EXPECT_EQ(logs.count(severity_level::info, "rigo_binding", "construct"), 1u);
    EXPECT_EQ(eval_string("[Object.prototype.toString.call(zvl.rigoApi), Object.prototype.toString.call(zvl.scene),"
                          " 'Vec3' in zvl, typeof zvl.eventListener, typeof zvl.ruler, typeof require].join()"),
              "[object RigoApi],[object Scene],true,object,object,function");
    // In non-strict script a write to, or a delete of, a fixed property is ignored without
    // throwing, so the text reaches its last expression and shows the object is still there.
    EXPECT_EQ(eval_string("zvl.rigoApi = 1; delete zvl.rigoApi; Object.prototype.toString.call(zvl.rigoApi)"),
              "[object RigoApi]");
}

TEST_F(rigo_binding_test, rigo_api_has_its_methods_in_order)
{
    // Property names are listed in the order they were added, so this list pins the order of
    // registration as well as the names. A new method has to be entered at its matching position.
    const std::vector<std::string> golden = {
        "drawingAreaWidth",  "drawingAreaHeight", "visibleAreaWidth",
        "visibleAreaHeight", "playSound",         "playSoundRange",
        "stopSound",         "pauseSound",        "setSoundVolume",
        "playVideo",         "playVideoRange",    "pauseVideo",
        "stopVideo",         "effectEvent",       "setRecognizerFeatures",
        "rigoMsg",           "rigoReset",         "print",
        "getCurrentTimeNs",  "isMouthOpen",       "isSmile",
        "isEyebrowUp",       "isDisgust",         "getEyesStatus",
        "setVideoFile",      "modelview",         "getNamedState",
        "isMirrored",        "getRotationVector",
    };
    ASSERT_EQ(golden.size(), 29u);
    std::string expected;
    // Builds the same comma-separated text that `join()` produces in the script, with no comma
    // before the first name.
    for (const auto& name : golden)
        expected += (expected.empty() ? "" : ",") + name;
    EXPECT_EQ(eval_string("Object.getOwnPropertyNames(zvl.rigoApi).join()"), expected);
}

TEST_F(rigo_binding_test, frames_call_the_global_handlers)
{
    binding.eval(recorder);
    binding.activate();
    // Neither evaluating the handlers nor activating the binding may call them; only frames do.
    EXPECT_EQ(seen(), "");

    struct frame_case {
        std::int32_t detected; // -1: no recognition result
        std::size_t latents;
        const char* expected;
    };
    // With a face, `onZORUpdate` gets the landmarks and a second list that has 31 entries for 50
    // latents but is empty for 19. A result with 0 faces and a frame with no result at all both
    // fall back to `onUpdate` without arguments. `onLateUpdate` follows in all four cases.
    const frame_case cases[] = {
        {1, 50, "zor(4;31;7) late(0)"},
        {1, 19, "zor(4;0;7) late(0)"},
        {0, 50, "update(0) late(0)"},
        {-1, 0, "update(0) late(0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        zvl::frame_data frame;
        if (c.detected >= 0)
            frame.add_event(one_face(c.detected, c.latents));
        binding.update(frame, identity, 0);
        binding.late_update(frame);
        // Reading the calls also empties the list, so each case is compared with its own calls
        // alone.
        EXPECT_EQ(seen(), c.expected);
    }
    EXPECT_EQ(script_errors(), 0u);
}

TEST_F(rigo_binding_test, a_script_without_handlers_runs)
{
    binding.eval("var ran = 'yes';");
    // One detected face takes the `onZORUpdate` route and none takes the `onUpdate` route, so the
    // loop covers a missing handler on both.
    for (std::int32_t detected : {1, 0}) {
        zvl::frame_data frame;
        frame.add_event(one_face(detected, 20));
        binding.update(frame, identity, 0);
        binding.late_update(frame);
    }
    EXPECT_EQ(eval_string("ran"), "yes");
    EXPECT_EQ(script_errors(), 0u);
}

TEST_F(rigo_binding_test, face_frames_set_the_triggers_and_faceless_frames_keep_them)
{
    // Reads all triggers in one text: the two eye values joined by a comma, then the five single
    // flags separated by spaces.
    const char* read = "[zvl.rigoApi.getEyesStatus().join(), zvl.rigoApi.isMouthOpen(), zvl.rigoApi.isSmile(),"
                       " zvl.rigoApi.isEyebrowUp(), zvl.rigoApi.isDisgust(), zvl.rigoApi.getNamedState('has_glasses')]"
                       ".join(' ')";
    EXPECT_EQ(eval_string(read), "false,false false false false false false");
    // Joined text looks the same for booleans and for strings such as 'false', so the element type
    // needs its own check.
    EXPECT_EQ(eval_string("Array.isArray(zvl.rigoApi.getEyesStatus()) && "
                          "typeof zvl.rigoApi.getEyesStatus()[0] === 'boolean'"),
              "true");

    // A face frame without an `eye_state` turns both eye values to true, while the other triggers
    // read false.
    zvl::frame_data face_only;
    face_only.add_event(one_face(1, 0));
    binding.update(face_only, identity, 0);
    EXPECT_EQ(eval_string(read), "true,true false false false false false");

    zvl::frame_data triggers;
    triggers.add_event(one_face(1, 0));
    // The two eyes get different values so that a swapped order would show up as "true,false".
    triggers.add_event(zvl::make_event<zvl::eye_state>(false, true));
    triggers.add_event(zvl::make_event<zvl::mouth_open_event>(true));
    triggers.add_event(zvl::make_event<zvl::smile_event>(true));
    triggers.add_event(zvl::make_event<zvl::brows_raised_event>(true));
    triggers.add_event(zvl::make_event<zvl::brows_shifted_event>(true));
    triggers.add_event(zvl::make_event<zvl::glasses_event>(true));
    binding.update(triggers, identity, 0);
    EXPECT_EQ(eval_string(read), "false,true true true true true true");

    // Without a valid face the triggers stay, even when the frame has some.
    zvl::frame_data faceless;
    // The result is present but counts 0 faces. The smile event in the same frame says false, yet
    // the script must go on reading the true left by the previous frame.
    faceless.add_event(one_face(0, 0));
    faceless.add_event(zvl::make_event<zvl::smile_event>(false));
    binding.update(faceless, identity, 0);
    EXPECT_EQ(eval_string(read), "false,true true true true true true");
}

TEST_F(rigo_binding_test, the_rotation_is_stored_as_x_y_z_w)
{
    // Before the first update the vector reads 1,0,0,0, which differs from what an identity
    // rotation gives afterwards, so the next check proves that the update wrote it.
    EXPECT_EQ(eval_string("zvl.rigoApi.getRotationVector().join()"), "1,0,0,0");
    zvl::frame_data frame;
    binding.update(frame, identity, 0);
    EXPECT_EQ(eval_string("zvl.rigoApi.getRotationVector().join()"), "0,0,0,1");
    // The constructor order is w, x, y, z, so w = 0.5 moves to the end. All four values differ,
    // which exposes any mix-up, and each is exact in binary, so the printed text has no rounding
    // digits.
    binding.update(frame, glm::quat(0.5f, 0.25f, -0.5f, 0.75f), 0);
    EXPECT_EQ(eval_string("zvl.rigoApi.getRotationVector().join()"), "0.25,-0.5,0.75,0.5");
}

TEST_F(rigo_binding_test, the_camera_image_gives_the_mirroring_and_frames_without_one_keep_it)
{
    // Four bytes for each of 2 by 2 pixels. The vector is declared ahead of the lambda and
    // outlives every frame built on it.
    std::vector<std::uint8_t> pixels(4 * 2 * 2, 0);
    auto with_image = [&](bool mirrored) {
        zvl::frame_data frame;
        // The callback does nothing because the vector, not the image, owns the pixels.
        frame.add_full_img(zvl::full_image_t::create_bpc8(pixels.data(), 8, 2, 2, zvl::pixel_buffer_format::bpc8_rgba,
                                                          zvl::camera_orientation::deg_0, mirrored,
                                                          [](std::uint8_t*) {}));
        binding.update(frame, identity, 0);
        return eval_string("String(zvl.rigoApi.isMirrored())");
    };
    EXPECT_EQ(eval_string("String(zvl.rigoApi.isMirrored())"), "false");
    EXPECT_EQ(with_image(true), "true");
    // Tested while the stored value is true: after a false one, keeping the value and resetting it
    // would look the same.
    zvl::frame_data no_image;
    binding.update(no_image, identity, 0);
    EXPECT_EQ(eval_string("String(zvl.rigoApi.isMirrored())"), "true");
    EXPECT_EQ(with_image(false), "false");
}

TEST_F(rigo_binding_test, the_compatibility_script_runs_ahead_of_the_first_text_only)
{
    EXPECT_EQ(binding.eval("").type(), zvl::js::val_type::null);
    EXPECT_EQ(eval_string("typeof zorLoaded"), "string") << "an empty text leaves the prefix for the next one";
    // The first non-empty text has already run with the prefix. Changing the file now shows that
    // later texts do not run it again: the variable would otherwise read 'again'.
    write_compatibility_script("var zorLoaded = 'again';\n");
    EXPECT_EQ(eval_string("zorLoaded"), "yes") << "prefixed once";
}

TEST_F(rigo_binding_test, a_missing_compatibility_script_fails_the_first_text_and_the_next_retries)
{
    fs::remove(builtin() / "zor" / "zor.js");
    // A missing script reaches the caller as a C++ exception, whereas an error inside a script
    // only yields null.
    EXPECT_ANY_THROW(binding.eval("var first = 1;"));
    EXPECT_ANY_THROW(binding.eval("var second = 1;")) << "still owed";
    write_compatibility_script("var zorLoaded = 'late';\n");
    // This evaluation is itself the retry: it gets the new script in front, which sets 'late'.
    // Both variables are undefined because the earlier texts were dropped whole, not run without
    // their prefix.
    EXPECT_EQ(eval_string("[typeof first, typeof second, zorLoaded].join()"), "undefined,undefined,late")
        << "the failed texts did not run";
}

TEST_F(rigo_binding_test, the_compatibility_script_comes_from_the_sdk_resources_only)
{
    // An effect file of the same name is not the SDK's.
    fs::create_directories(folder.path() / "effect" / "zor");
    std::ofstream(folder.path() / "effect" / "zor" / "zor.js") << "var zorLoaded = 'effect';\n";
    resources.prefixes.insert("file://" + (folder.path() / "effect").string());
    EXPECT_EQ(eval_string("zorLoaded"), "yes");
}

TEST_F(rigo_binding_test, script_errors_give_null)
{
    EXPECT_EQ(binding.eval("throw new Error('boom')").type(), zvl::js::val_type::null);
    // The engine stays usable after a thrown error.
    EXPECT_EQ(eval_string("1 + 1"), "2");
}

TEST_F(rigo_binding_test, input_reaches_global_handlers_and_hand_gestures_the_listener_only)
{
    // Each handler pushes a distinct label, and some events have both a global handler and a
    // listener, so the final list shows who was called and in which order.
    binding.eval("var calls = [];"
                 "function onTouchesBegan(t) { calls.push('touch:' + t.length + ':' + t[0].x); }"
                 "function onKeyDown(k) { calls.push('key:' + k); }"
                 "function onScaleGesture(s) { calls.push('scale:' + s); }"
                 "function onHandGesture(g) { calls.push('hand-global:' + g); }"
                 "function onVideoRecordStart() { calls.push('start-global'); }"
                 "function onVideoRecordFinish() { calls.push('finish-global'); }"
                 "zvl.eventListener.on('onTouchesBegan', function () { calls.push('touch-listener'); });"
                 "zvl.eventListener.on('onVideoRecordStart', function () { calls.push('start-listener'); });"
                 "zvl.eventListener.on('onVideoRecordFinish', function () { calls.push('finish-listener'); });");
    // The touch is stored under key 3, but the script receives a list of length 1 and finds it at
    // index 0, giving 'touch:1:1.5'.
    binding.on_touches(
        std::make_shared<zvl::touch_event>(zvl::touch_event::began, zvl::touches_t{{3, {1.5f, 2.f, 3}}}));
    binding.on_key(std::make_shared<zvl::action_key_event>(zvl::action_key_event::key_down, 13));
    binding.on_gesture(std::make_shared<zvl::gesture_event>(zvl::gesture_event::scale, 1.5f));
    zvl::scripting::hand_gesture_event hand{2};
    binding.on_hand_gesture(hand);
    binding.on_video_record_start();
    binding.on_video_record_finish();
    // What is absent counts too: 'touch-listener' and 'hand-global' do not appear although both
    // were set up. For recording, the listener runs before the global function.
    EXPECT_EQ(eval_string("calls.join()"),
              "touch:1:1.5,key:13,scale:1.5,start-listener,start-global,finish-listener,finish-global");
}

// ---- RigoApi rows -------------------------------------------------------

TEST_F(rigo_binding_test, sizes_are_the_drawing_area_and_the_surface)
{
    EXPECT_EQ(eval_string("[zvl.rigoApi.drawingAreaWidth(), zvl.rigoApi.drawingAreaHeight(),"
                          " zvl.rigoApi.visibleAreaWidth(), zvl.rigoApi.visibleAreaHeight()].join()"),
              "640,480,720,1280");
    // The largest 32-bit unsigned value; passing through a signed integer would make it -1 in the
    // script.
    access->area = {4294967295u, 1u};
    EXPECT_EQ(eval_string("zvl.rigoApi.drawingAreaWidth()"), "4294967295") << "unsigned, not wrapped";
    // Addition joins the type name and the comparison result, so 'numbertrue' means a number
    // greater than zero.
    EXPECT_EQ(eval_string("var t = zvl.rigoApi.getCurrentTimeNs(); typeof t + (t > 0)"), "numbertrue");
}

TEST_F(rigo_binding_test, modelview_is_a_new_matrix_of_the_face_tracker_entity)
{
    // Calls the method twice to prove that each call returns its own object. The elements read are
    // the four corners, where m14 and m41 tell rows from columns.
    const char* read = "var a = zvl.rigoApi.modelview(), b = zvl.rigoApi.modelview();"
                       "[Object.prototype.toString.call(a), a !== b, a.m11, a.m14, a.m41, a.m44].join()";
    EXPECT_EQ(eval_string(read), "[object Mat4x4],true,1,0,0,1") << "no face-tracker entity: the identity";

    // The tracker sits one level down, under the second child of the root, so the search has to go
    // past "plain" and into "holder".
    auto holder = std::make_shared<zvl::test::node_double>("holder");
    auto tracked = std::make_shared<zvl::test::node_double>("tracked");
    tracked->add_component(std::make_shared<zvl::test::face_tracker_double>());
    holder->add_child(tracked);
    scene.root->add_child(std::make_shared<zvl::test::node_double>("plain"));
    scene.root->add_child(holder);
    // No matrix is registered for the node yet, so finding the tracker alone still gives the
    // identity.
    EXPECT_EQ(eval_string(read), "[object Mat4x4],true,1,0,0,1") << "a face tracker without a transformation";

    zvl::interfaces::mat4x4 placed{};
    // Element i holds i + 1, so the corners at indices 0, 3, 12 and 15 read 1, 4, 13 and 16.
    for (int i = 0; i < 16; ++i)
        placed.m[i] = static_cast<float>(i + 1);
    // The double looks matrices up by node address, so the entry belongs to this very node.
    access->matrices[tracked.get()] = placed;
    EXPECT_EQ(eval_string(read), "[object Mat4x4],true,1,4,13,16");
}

TEST_F(rigo_binding_test, print_logs_under_rigo_api)
{
    // Without an argument the text 'undefined' is logged, so the call still leaves a record.
    binding.eval("zvl.rigoApi.print('hello'); zvl.rigoApi.print();");
    EXPECT_EQ(logs.count(severity_level::info, "RigoAPI", "hello"), 1u);
    EXPECT_EQ(logs.count(severity_level::info, "RigoAPI", "undefined"), 1u);
}

TEST_F(rigo_binding_test, an_unknown_named_state_is_an_error_and_adds_nothing)
{
    // The second round shows that a failed lookup does not register the name: if it did, the
    // repeated call would succeed and log nothing.
    for (int round = 0; round < 2; ++round) {
        logs.clear();
        EXPECT_EQ(eval_string("String(zvl.rigoApi.getNamedState('x'))"), "undefined");
        const auto errors = logs.with_tag("js_binder");
        ASSERT_EQ(errors.size(), 1u) << "every call fails alike: round " << round;
        EXPECT_EQ(errors[0].level, severity_level::error);
        // Finding the prefix at position 0 means that the message starts with it.
        EXPECT_EQ(errors[0].message.rfind("Exception: ", 0), 0u) << errors[0].message;
    }
}

TEST_F(rigo_binding_test, video_ranges_near_zero_play_to_the_end)
{
    auto video = std::make_shared<zvl::test::video_double>("clip");
    scene.assets->images["clip"] = video;
    struct range_case {
        const char* call;
        float end;
    };
    // An end of 0, or one as close as 0.00005 on either side, becomes -1, while 0.5 is passed on
    // unchanged even though it lies before the start of 2.
    const range_case cases[] = {
        {"zvl.rigoApi.playVideoRange('clip', 2, 0, true)", -1.f},
        {"zvl.rigoApi.playVideoRange('clip', 2, 0.00005, true)", -1.f},
        {"zvl.rigoApi.playVideoRange('clip', 2, -0.00005, true)", -1.f},
        {"zvl.rigoApi.playVideoRange('clip', 2, 0.5, true)", 0.5f},
    };
    int plays = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        binding.eval(c.call);
        EXPECT_EQ(video->playback->start, 2.f);
        EXPECT_EQ(video->playback->end, c.end);
        EXPECT_TRUE(video->playback->looped);
        // The same video serves all cases, so the expected count grows by one with each call.
        EXPECT_EQ(video->playback->plays, ++plays);
    }
    // `playVideo` has to replace the range left by the last case: the start goes from 2 back to 0
    // and the end from 0.5 to -1.
    binding.eval("zvl.rigoApi.playVideo('clip', false); zvl.rigoApi.pauseVideo('clip'); zvl.rigoApi.stopVideo('clip');"
                 "zvl.rigoApi.setVideoFile('clip', 'other.mp4');");
    EXPECT_EQ(video->playback->start, 0.f);
    EXPECT_EQ(video->playback->end, -1.f);
    EXPECT_FALSE(video->playback->looped);
    EXPECT_EQ(video->playback->pauses, 1);
    EXPECT_EQ(video->playback->stops, 1);
    EXPECT_EQ(video->loaded, "other.mp4");

    // Only videos play: a mask of that name, or no image, changes nothing.
    scene.assets->images["mask"] = std::make_shared<zvl::test::mask_double>("mask");
    binding.eval("zvl.rigoApi.playVideo('mask', true); zvl.rigoApi.playVideo('none', true);"
                 "zvl.rigoApi.setVideoFile('none', 'x.mp4');");
    EXPECT_EQ(script_errors(), 0u);
}

TEST_F(rigo_binding_test, sounds_play_stop_and_missing_ones_are_created)
{
    auto existing = std::make_shared<zvl::test::audio_track_double>();
    // A start other than the requested 1, so the check below can pass only if the call wrote it.
    existing->playback->start = 9.f;
    scene.assets->tracks["a.ogg"] = existing;
    binding.eval("zvl.rigoApi.playSoundRange('a.ogg', 1, 2, true, 77)");
    EXPECT_EQ(existing->playback->start, 1.f);
    EXPECT_EQ(existing->playback->end, 2.f);
    EXPECT_TRUE(existing->playback->looped);
    EXPECT_EQ(existing->playback->plays, 1);
    // The calls on 'none' sit beside the valid ones: a missing track must neither log a script
    // error nor keep the rest of the text from running.
    binding.eval(
        "zvl.rigoApi.setSoundVolume('a.ogg', 0.25); zvl.rigoApi.pauseSound('a.ogg');"
        "zvl.rigoApi.stopSound('a.ogg'); zvl.rigoApi.stopSound('none'); zvl.rigoApi.setSoundVolume('none', 1)");
    EXPECT_EQ(existing->volume, 0.25f);
    EXPECT_EQ(existing->playback->pauses, 1);
    EXPECT_EQ(existing->playback->stops, 1);

    binding.eval("zvl.rigoApi.playSound('new.ogg', true, 5)");
    // Stops the test here if the track is absent, because indexing the map would insert an empty
    // entry and the lines below would dereference it.
    ASSERT_EQ(scene.assets->tracks.count("new.ogg"), 1u) << "a missing track is created";
    auto made = scene.assets->tracks["new.ogg"];
    EXPECT_EQ(made->loaded, "new.ogg");
    EXPECT_EQ(made->playback->start, 0.f) << "the new track's own start";
    EXPECT_EQ(made->playback->end, 0.f);
    EXPECT_TRUE(made->playback->looped);
    EXPECT_EQ(made->playback->plays, 1);
    EXPECT_EQ(script_errors(), 0u);
}

TEST_F(rigo_binding_test, a_sound_outside_the_effect_fails_with_a_log)
{
    // The trailing ' after' proves that the failure stays inside the call: the script gets
    // undefined and carries on with the same expression.
    EXPECT_EQ(eval_string("String(zvl.rigoApi.playSound('../../x.ogg', false, 0)) + ' after'"), "undefined after");
    EXPECT_EQ(logs.count(severity_level::error, "RigoAPI", "Failed to play audio: '../../x.ogg' leaves its folder"),
              1u);
    // The track entry exists even though the sound was refused; it was just not started.
    EXPECT_EQ(scene.assets->tracks["../../x.ogg"]->playback->plays, 0);
    EXPECT_EQ(script_errors(), 0u) << "nothing reaches the binding's guard";
}

TEST_F(rigo_binding_test, recognizer_features_choose_the_active_masks)
{
    auto hair = std::make_shared<zvl::test::mask_double>("hair");
    auto skin = std::make_shared<zvl::test::mask_double>("skin");
    auto clip = std::make_shared<zvl::test::video_double>("clip");
    scene.assets->images = {{"hair", hair}, {"skin", skin}, {"clip", clip}};
    // An empty list is a real selection, not a request to leave things alone: it switches every
    // mask off.
    binding.eval("zvl.rigoApi.setRecognizerFeatures([])");
    EXPECT_FALSE(hair->active);
    EXPECT_FALSE(skin->active);
    // 'clip' names a video and not a mask, so listing it must be harmless, while 'skin' stays off
    // because it is not listed.
    binding.eval("zvl.rigoApi.setRecognizerFeatures(['hair', 'clip'])");
    EXPECT_TRUE(hair->active);
    EXPECT_FALSE(skin->active);
    EXPECT_EQ(script_errors(), 0u) << "other images are not touched";
}

TEST_F(rigo_binding_test, effect_events_reach_the_scene_with_text_values)
{
    binding.eval("zvl.rigoApi.effectEvent('e', {a: 1, b: 'two'}); zvl.rigoApi.effectEvent('f', {});");
    // Must hold before the entries are indexed below.
    ASSERT_EQ(scene.events.size(), 2u);
    EXPECT_EQ(scene.events[0].first, "e");
    // Values arrive as text, so the number 1 becomes "1".
    EXPECT_EQ(scene.events[0].second, (std::map<std::string, std::string>{{"a", "1"}, {"b", "two"}}));
    EXPECT_EQ(scene.events[1].first, "f");
    EXPECT_TRUE(scene.events[1].second.empty());
}

// ---- listener on the legacy engine -------------------------------------

TEST_F(rigo_binding_test, the_listener_works_on_the_legacy_engine)
{
    // The same function is registered three times, twice with `on` and once with `once`, and a
    // single `off` has to remove them all.
    binding.eval("var hits = 0; function f() { ++hits; }"
                 "zvl.eventListener.on('onVideoRecordStart', f); zvl.eventListener.on('onVideoRecordStart', f);"
                 "zvl.eventListener.once('onVideoRecordStart', f);");
    logs.clear();
    binding.eval("zvl.eventListener.off('onVideoRecordStart', f); zvl.eventListener.off('noSuchEvent', f);");
    EXPECT_TRUE(logs.with_tag("event_listener").empty()) << "off of an unknown name logs nothing";
    binding.on_video_record_start();
    EXPECT_EQ(eval_string("hits"), "0") << "one off removes every entry";

    // This listener does not accept the name, and unlike `off`, registering for an unknown event
    // is logged as an error.
    binding.eval("zvl.eventListener.once('onHandGesture', f)");
    EXPECT_EQ(logs.count(severity_level::error, "event_listener", "Unknown event: onHandGesture"), 1u);

    zvl::frame_data frame;
    // Non-zero readings go in with the frame, and the script objects must still report 0 after the
    // full update.
    frame.add_event(zvl::make_event<zvl::ruler_event>(2.5f));
    frame.add_event(zvl::make_event<zvl::pupillary_distance_event>(3.5f));
    binding.update(frame, identity, 0);
    binding.late_update(frame);
    EXPECT_EQ(eval_string("[zvl.ruler.getValue(), zvl.pupillaryDistance.getValue(), zvl.heartRateMonitor.getPulse(),"
                          " zvl.heartRateMonitor.getDetectionProgress(), zvl.teethTone.getValue().x].join()"),
              "0,0,0,0,0");
}

// ---- hostile scripts ----------------------------------------------------

TEST_F(rigo_binding_test, hostile_calls_are_refused_quietly)
{
    // A missing name is logged as the text 'undefined'. The misspelt message is matched literally,
    // so it has to stay the same here and in the binding.
    binding.eval("zvl.rigoApi.rigoMsg()");
    EXPECT_EQ(logs.count(severity_level::error, "RigoAPI", "unknow rigoMsg: undefined"), 1u);
    binding.eval("zvl.rigoApi.rigoMsg('Spawn', 0, 0, 'x')");
    EXPECT_EQ(logs.count(severity_level::error, "RigoAPI", "unknow rigoMsg: Spawn"), 1u);
    logs.clear();
    // Huge numbers, NaN, negative values and an object where other calls pass text must not raise
    // an error that ends up under the script tags.
    binding.eval("zvl.rigoApi.rigoMsg('spawn', 1e300, NaN, {}); zvl.rigoApi.rigoMsg('del', -1, 0, '');"
                 "zvl.rigoApi.rigoMsg('shaderVec4', 0, -1, '1 2 3 4'); zvl.rigoApi.rigoMsg('wlut', 1e300, 0, '');"
                 "zvl.rigoApi.rigoReset();");
    EXPECT_EQ(script_errors(), 0u);

    logs.clear();
    // An object that only claims a length of 2147483647 and has no elements. The call has to give
    // up on the length alone, since walking it would take over two billion steps.
    EXPECT_EQ(eval_string("String(zvl.rigoApi.setRecognizerFeatures({length: 2147483647}))"), "undefined");
    EXPECT_EQ(logs.with_tag("js_binder").size(), 1u) << "an oversized list is refused, not read";

    logs.clear();
    // The method is called with a plain object as `this`. The script gets undefined, and the log
    // must name the function that was misused.
    EXPECT_EQ(eval_string("String(zvl.rigoApi.isSmile.call({}))"), "undefined");
    bool named = false;
    for (const auto& r : logs.records())
        named = named || r.message.find("globa function `isSmile`") != std::string::npos;
    EXPECT_TRUE(named);

    logs.clear();
    // The capital letter matters: `zvl.RigoApi` is not the `zvl.rigoApi` instance, and calling the
    // method on it finds no native data behind it.
    EXPECT_EQ(eval_string("String(zvl.RigoApi.isSmile())"), "undefined");
    bool refused = false;
    for (const auto& r : logs.with_tag("js_binder"))
        refused = refused || r.message.find("private data is null") != std::string::npos;
    EXPECT_TRUE(refused);
}

} // namespace
