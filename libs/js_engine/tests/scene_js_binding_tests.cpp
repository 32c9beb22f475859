/*
 * Drives the script binding as a host would: it constructs it, feeds it frames through update()
 * and late_update(), and runs an entry script from disk. The fixture's recorder script subscribes
 * to the per-frame events and notes them in `seen`, which the tests drain to see what was sent and
 * in which order. Other tests pin down how long frame objects stay usable, when measurements
 * change, and which files an entry script may name.
 */
#include "zvl/test_support/scene_double.hpp"
#include "zvl/js_engine/api/register_api.hpp"
#include "zvl/js_engine/scripting/scene_js_binding.hpp"
#include "zvl/test_support/log_recorder.hpp"
#include "zvl/test_support/temp_folder.hpp"
#include "zvl/types/event_pool.hpp"
#include "zvl/types/frame_data.hpp"
#include "zvl/types/frame_events.hpp"
#include "zvl/types/zor_recognition_result.hpp"
#include "zvl/utils/resource_manager.hpp"
#include "file_resources.hpp"
#include "face_result.hpp"
#include "recorded_calls.hpp"

#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using zvl::scripting::scene_js_binding;

// GLM's constructor takes w first, so this is the unit quaternion, no rotation.
const glm::quat identity(1, 0, 0, 0);

// Every per-frame event is recorded in `seen`; the frame object by what its
// face view answers.
constexpr const char* recorder = R"(
var seen = [];
zvl.eventListener.on('onActivate', function () { seen.push('activate'); });
zvl.eventListener.on('onZORUpdate', function (a, b) { seen.push('zor(' + a.length + ';' + b.length + ')'); });
['onUpdate', 'onLateUpdate'].forEach(function (name) {
    zvl.eventListener.on(name, function (frame) {
        var r = frame.getZorRecognitionResult();
        seen.push(name + '(' + Object.prototype.toString.call(frame) + ' ' + r.getFaces().length + ')');
    });
});
)";

// The four fixed floats are what the recorder reports as the 4 in "zor(4;31)".
std::unique_ptr<zvl::zor_recognition_result, zvl::event_deleter> one_face(std::int32_t detected, std::size_t latents)
{
    return zvl::test::one_face(detected, latents, {1.f, 2.f, 3.f, 4.f});
}

class scene_js_binding_test : public ::testing::Test {
protected:
    // Runs before each test body, so the recorder's handlers are subscribed before any a test
    // adds.
    scene_js_binding_test() { binding.eval(recorder); }

    std::string eval_string(const std::string& script) { return zvl::test::eval_text(binding, script); }

    // Events recorded since the last call.
    std::string seen() { return zvl::test::take_seen(binding); }

    // Declared first, because the binding already logs while it is being constructed and the first
    // test counts that line. The binding comes last, so it is destroyed before the resources and
    // the scene it was given.
    zvl::test::log_recorder logs;
    zvl::resource_context resources;
    zvl::test::scene_double scene;
    scene_js_binding binding{resources, scene, {}};
};

TEST_F(scene_js_binding_test, construction_registers_the_api_and_exposes_the_scene)
{
    EXPECT_EQ(logs.count(zvl::severity_level::info, "scene_js_binding", "construct"), 1u);
    EXPECT_EQ(eval_string("[Object.prototype.toString.call(zvl.scene), zvl.scene.getSurfaceWidth(),"
                          " zvl.FeatureID.PULSE, 'Vec3' in zvl, typeof zvl.eventListener, typeof require].join()"),
              "[object Scene],720,1,true,object,function");
    binding.eval("zvl.scene.setName('from script')");
    EXPECT_EQ(scene.name, "from script");
    // The scene property is fixed, and registering again changes nothing.
    EXPECT_EQ(eval_string("zvl.scene = 1; delete zvl.scene; typeof zvl.scene"), "object");
    zvl::register_api(binding.module, {});
    EXPECT_EQ(eval_string("zvl.FeatureID.EARS"), "32");
}

TEST_F(scene_js_binding_test, frames_reach_the_subscribers)
{
    binding.activate();
    EXPECT_EQ(seen(), "activate");

    struct frame_case {
        std::int32_t detected;
        std::size_t latents;
        const char* expected;
    };
    // The second number in "zor" is 31 for 50 latents and 0 for 19, that is, what lies beyond the
    // first 19. With `detected` at 0 the event is not sent, yet the frame still shows its one
    // face.
    const frame_case cases[] = {
        {1, 50, "zor(4;31) onUpdate([object FrameData] 1) onLateUpdate([object FrameData] 1)"},
        {1, 19, "zor(4;0) onUpdate([object FrameData] 1) onLateUpdate([object FrameData] 1)"},
        {0, 50, "onUpdate([object FrameData] 1) onLateUpdate([object FrameData] 1)"},
    };
    for (const auto& c : cases) {
        zvl::frame_data frame;
        frame.add_event(one_face(c.detected, c.latents));
        // update() sends the zor event and then onUpdate, and late_update() sends onLateUpdate;
        // the expected strings depend on this order.
        binding.update(frame, identity, 0);
        binding.late_update(frame);
        EXPECT_EQ(seen(), c.expected) << c.detected << " " << c.latents;
    }

    // Global functions of the script are not handlers.
    binding.eval("var globals = 0; function onUpdate() { ++globals; } function onLateUpdate() { ++globals; }");
    zvl::frame_data empty;
    binding.update(empty, identity, 0);
    // Handlers count only when subscribed through the event listener; a global function that
    // merely shares an event's name is not called.
    EXPECT_EQ(eval_string("globals"), "0");
}

TEST_F(scene_js_binding_test, measurements_read_in_update_are_the_previous_frames)
{
    binding.eval("var reads = [];"
                 "zvl.eventListener.on('onUpdate', function () { reads.push('u' + zvl.ruler.getValue()); });"
                 "zvl.eventListener.on('onLateUpdate', function () { reads.push('l' + zvl.ruler.getValue()); });");
    zvl::frame_data first;
    first.add_event(zvl::make_event<zvl::ruler_event>(2.5f));
    binding.update(first, identity, 0);
    binding.late_update(first);
    zvl::frame_data second;
    binding.update(second, identity, 0);
    binding.late_update(second);
    // The new value becomes visible only between onUpdate and onLateUpdate. The first update still
    // reads 0 and its late update 2.5; the second frame carries no ruler event, so 2.5 stays for
    // both reads.
    EXPECT_EQ(eval_string("reads.join()"), "u0,l2.5,u2.5,l2.5");
}

TEST_F(scene_js_binding_test, frame_views_kept_past_their_handler_are_inert)
{
    binding.eval("var kept = {};"
                 "zvl.eventListener.on('onUpdate', function (frame) {"
                 "    kept.frame = frame; kept.result = frame.getZorRecognitionResult();"
                 "    kept.face = kept.result.getFaces()[0]; kept.inside = kept.face.hasFace(); });");
    {
        // The inner scope destroys the frame, so the objects the script kept now refer to native
        // data that is gone.
        zvl::frame_data frame;
        frame.add_event(one_face(1, 20));
        binding.update(frame, identity, 0);
    }
    // Drops the lines logged so far, so the count of three below belongs to the three calls on
    // kept objects.
    logs.clear();
    EXPECT_EQ(eval_string("[kept.inside, typeof kept.frame.getIsSmile(), typeof kept.result.getFaces(),"
                          " typeof kept.face.getLandmarks()].join()"),
              "true,undefined,undefined,undefined");
    auto logged = logs.with_tag("js_binder");
    ASSERT_EQ(logged.size(), 3u);
    for (const auto& line : logged)
        EXPECT_NE(line.message.find("private data is null"), std::string::npos) << line.message;

    // The next frame's object works inside its own handler.
    binding.eval(
        "zvl.eventListener.on('onLateUpdate', function (frame) { kept.late = frame.getPupillaryDistance(); });");
    zvl::frame_data next;
    binding.late_update(next);
    // The frame is empty, and -1 is the answer when there is no distance to report.
    EXPECT_EQ(eval_string("kept.late"), "-1");
}

TEST_F(scene_js_binding_test, eval)
{
    EXPECT_TRUE(binding.eval("").type() == zvl::js::val_type::null);
    EXPECT_EQ(eval_string("seen.push('x'); 40 + 2"), "42");
    // A throwing script is logged by the context and gives null.
    logs.clear();
    EXPECT_TRUE(binding.eval("throw new Error('broken')").type() == zvl::js::val_type::null);
    EXPECT_FALSE(logs.with_tag("java script").empty());
    // The value pushed before the throw is still there: a failing script does not reset the
    // context.
    EXPECT_EQ(eval_string("seen.join()"), "x");
}

TEST(scene_js_binding, entry_script_runs_after_the_preamble_inside_the_effect)
{
    namespace fs = std::filesystem;
    zvl::test::temp_folder folder;
    zvl::resource_manager manager;
    zvl::test::serve_whole_file_system(manager);
    fs::create_directories(folder.path() / "effect/lib");
    // require('util') is resolved from the entry script's folder, so it finds lib/util.js although
    // the effect's root is one level up.
    std::ofstream(folder.path() / "effect/lib/main.js")
        << "order.push('entry'); order.push(require('util').v); order.join()";
    std::ofstream(folder.path() / "effect/lib/util.js") << "exports.v = 'lib util';";
    // A real file next to the effect, so "../outside.js" cannot fail merely because nothing is
    // there.
    std::ofstream(folder.path() / "outside.js") << "'outside'";

    zvl::resource_context resources{"file://" + (folder.path() / "effect").string()};
    zvl::test::scene_double scene;
    scene_js_binding binding(resources, scene, {});

    // Without an entry point the preamble alone runs; an empty one gives null.
    EXPECT_EQ(binding.run_entry_script().type(), zvl::js::val_type::null);
    // `order` is declared only here, so the entry script works only if the preamble has run before
    // it in the same context.
    binding.preamble = "var order = ['preamble'];";
    binding.entry_point = "lib/main.js";
    // The preamble's last line and the entry's first are one evaluation.
    EXPECT_EQ(binding.run_entry_script().try_to_string(), "preamble,entry,lib util");

    // Names outside the effect are refused; a missing file fails the call.
    for (std::string name : {"/etc/passwd", "file:///etc/passwd", "../outside.js"}) {
        binding.entry_point = name;
        EXPECT_THROW(binding.run_entry_script(), std::exception) << name;
    }
    binding.entry_point = "missing.js";
    // A missing file raises a runtime_error in particular, while the names above are only required
    // to raise some std::exception.
    EXPECT_THROW(binding.run_entry_script(), std::runtime_error);
}

TEST(scene_js_binding, destruction_logs)
{
    zvl::test::log_recorder logs;
    zvl::resource_context resources;
    zvl::test::scene_double scene;
    {
        // The inner scope ends the binding's life before the count, while the recorder is still
        // alive to receive the line.
        scene_js_binding binding(resources, scene, {});
    }
    EXPECT_EQ(logs.count(zvl::severity_level::info, "scene_js_binding", "destruct"), 1u);
}

} // namespace
