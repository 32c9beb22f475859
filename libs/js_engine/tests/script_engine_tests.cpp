/*
 * Drives a script engine as an application would, with input events and frames, and checks what
 * reaches the scripts. A recorder script subscribes to the events and writes each one as text into
 * a global array, which the fixture's seen() returns and empties, so each check covers only what
 * happened since the previous one. frame_engine fixes the order of steps within a frame that the
 * frame tests depend on. The last two tests build their own engines over temporary folders to
 * check module loading, clean-up and the refusal of unsuitable files.
 */
#include "zvl/js_engine/api/register_api.hpp"
#include "zvl/js_engine/internal/modules/module_paths.hpp"
#include "zvl/js_engine/internal/modules/modules.hpp"
#include "zvl/js_engine/scripting/script_engine.hpp"
#include "zvl/test_support/log_recorder.hpp"
#include "zvl/test_support/temp_folder.hpp"
#include "zvl/types/event_pool.hpp"
#include "zvl/types/frame_data.hpp"
#include "zvl/types/frame_events.hpp"
#include "zvl/types/shared_events.hpp"
#include "zvl/types/zor_recognition_result.hpp"
#include "zvl/utils/resource_manager.hpp"
#include "file_resources.hpp"

#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zvl::action_key_event;
using zvl::gesture_event;
using zvl::touch_event;

// A runtime with the per-frame order of scene effects: face tracking, then
// "onUpdate", then the measurements; "onLateUpdate" after the scene.
class frame_engine final : public zvl::scripting::script_engine {
public:
    using script_engine::script_engine;

    void activate() override { emit({"onActivate", {}}); }
    void update(const zvl::frame_data& frame, glm::quat, unsigned long long) override
    {
        // A frame without a detected face delivers no onZORUpdate to the scripts, so onUpdate is
        // then the first event they see.
        emit(make_zor_update_event(frame));
        emit({"onUpdate", {}});
        // Must stay after onUpdate: scripts reading a measurement there get the previous frame's
        // value, and the new one is visible from onLateUpdate on.
        update_measurements(frame);
    }
    void late_update(const zvl::frame_data&) override { emit({"onLateUpdate", {}}); }
    zvl::js::value eval(const std::string& script) override { return context.evaluate_script(script); }
};

// Every listed event is recorded in `seen` as name(arg;arg...), arrays as
// [a b ...], objects by their x, y and id.
constexpr const char* recorder = R"(
var seen = [];
function fmt(v) {
    if (Array.isArray(v)) return '[' + v.map(fmt).join(' ') + ']';
    if (v && typeof v === 'object') return '{' + v.x + ',' + v.y + ',' + v.id + '}';
    return String(v);
}
['onTouchesBegan', 'onTouchesMoved', 'onTouchesEnded', 'onTouchesCancelled', 'onLongTapGesture',
 'onDoubleTapGesture', 'onSwipeGesture', 'onScaleGesture', 'onRotationGesture', 'onGestureEnded', 'onKeyDown',
 'onKeyUp', 'onVideoRecordStart', 'onVideoRecordFinish', 'onReadPixel', 'onActivate', 'onUpdate',
 'onLateUpdate'].forEach(function (name) {
    zvl.eventListener.on(name, function () {
        seen.push(name + '(' + Array.prototype.map.call(arguments, fmt).join(';') + ')');
    });
});
zvl.eventListener.on('onZORUpdate', function (a, b) {
    seen.push('onZORUpdate(' + a.length + ':' + a.join(' ') + ';' + b.length + ':' + (b.length ? b[0] : '') + ')');
});
)";

// GoogleTest makes a new fixture for each test, so recorded events, measurements and script
// globals do not carry over from one test to another.
class script_engine_test : public ::testing::Test {
protected:
    script_engine_test()
    {
        // An empty factory table is enough, as these tests send events and read measurements
        // without creating scene objects from scripts.
        zvl::register_api(engine.module, {});
        engine.eval(recorder);
    }

    // Events recorded since the last call.
    std::string seen()
    {
        std::string text = engine.eval("seen.join(' ')").try_to_string().value_or("<none>");
        engine.eval("seen = []");
        return text;
    }

    std::string eval_string(const std::string& script)
    {
        return engine.eval(script).try_to_string().value_or("<none>");
    }

    zvl::test::log_recorder logs;
    zvl::resource_context resources;
    // Declared after resources because the engine is built from it, and destroyed first for the
    // same reason.
    frame_engine engine{resources};
};

TEST_F(script_engine_test, construction_sets_up_the_module)
{
    EXPECT_EQ(eval_string("['eventListener', 'ruler', 'heartRateMonitor', 'pupillaryDistance', 'teethTone']"
                          ".map(n => typeof zvl[n]).join()"),
              "object,object,object,object,object");
    EXPECT_EQ(eval_string("[typeof require, typeof zvl.log, typeof this.zvl].join()"), "function,function,object");
    // Before any frame each measurement reads as zero rather than undefined, so scripts can use
    // the values at once.
    EXPECT_EQ(eval_string("var t = zvl.teethTone.getValue(); [zvl.ruler.getValue(), zvl.heartRateMonitor.getPulse(),"
                          " zvl.heartRateMonitor.getDetectionProgress(), zvl.pupillaryDistance.getValue(),"
                          " t.x, t.y, t.z].join()"),
              "0,0,0,0,0,0,0");
    EXPECT_TRUE(engine.script_type.empty() && engine.entry_point.empty() && engine.preamble.empty());
    // The module object is fixed: scripts cannot replace it.
    EXPECT_EQ(eval_string("zvl = 5; delete zvl; typeof zvl"), "object");
}

TEST_F(script_engine_test, touch_events)
{
    // Each entry is keyed by the touch id, which is repeated as the third value of the touch
    // itself and is the id the script sees.
    zvl::touches_t two = {{7, {1.5f, 2.5f, 7}}, {9, {3.f, 4.f, 9}}};
    engine.on_touches(std::make_shared<touch_event>(touch_event::moved, two));
    std::string moved = seen();
    // The table's order is the event's own; both touches arrive either way.
    EXPECT_TRUE(moved == "onTouchesMoved([{1.5,2.5,7} {3,4,9}])" || moved == "onTouchesMoved([{3,4,9} {1.5,2.5,7}])")
        << moved;

    // The phase is given as a number so that values outside the known ones, 0 and 5, can be tried
    // too; those deliver nothing.
    const std::pair<int, const char*> cases[] = {
        {1, "onTouchesBegan([{1,2,5}])"},
        {3, "onTouchesEnded([{1,2,5}])"},
        {4, "onTouchesCancelled([{1,2,5}])"},
        {0, ""},
        {5, ""},
    };
    for (auto [type, expected] : cases) {
        engine.on_touches(
            std::make_shared<touch_event>(static_cast<touch_event::phase_t>(type), zvl::touches_t{{5, {1, 2, 5}}}));
        EXPECT_EQ(seen(), expected) << type;
    }
    // A known phase with no touches is still delivered, with an empty array, unlike an unknown
    // phase.
    engine.on_touches(std::make_shared<touch_event>(touch_event::began, zvl::touches_t{}));
    EXPECT_EQ(seen(), "onTouchesBegan([])");
    // The objects are Touch instances of their own.
    zvl::scripting::script_event made =
        engine.make_touches_event(std::make_shared<touch_event>(touch_event::began, zvl::touches_t{{1, {}}}));
    // The event is built without being sent, and its first argument, the array of touches, is made
    // a global so that a script can inspect the type of an element.
    engine.context.global_object().set_property("made", made.args.at(0));
    EXPECT_EQ(eval_string("Object.prototype.toString.call(made[0])"), "[object Touch]");
}

TEST_F(script_engine_test, gesture_events)
{
    // The kind is a plain number, so rows can pair it with any payload and also use kinds outside
    // the handled range, such as 0 and 7.
    struct gesture_case {
        int kind;
        gesture_event::payload_t payload;
        const char* expected;
    };
    const gesture_case cases[] = {
        {1, zvl::point2d{1.5f, 2.f}, "onLongTapGesture(1.5;2)"},
        {2, zvl::point2d{3.f, 4.f}, "onDoubleTapGesture(3;4)"},
        {3, std::pair<std::int64_t, std::int64_t>{1, -1}, "onSwipeGesture(1;-1)"},
        {4, 1.5f, "onScaleGesture(1.5)"},
        {5, 0.25f, "onRotationGesture(0.25)"},
        {6, std::string("pinch"), "onGestureEnded(pinch)"},
        // A payload of another form than the kind's is not delivered.
        {3, 2.f, ""},
        {6, zvl::point2d{}, ""},
        {1, std::string("x"), ""},
        {0, 1.f, ""},
        {7, 1.f, ""},
    };
    for (const auto& c : cases) {
        engine.on_gesture(std::make_shared<gesture_event>(static_cast<gesture_event::kind_t>(c.kind), c.payload));
        // Reading seen() in each round also empties it, so an event delivered by mistake shows up
        // in its own row.
        EXPECT_EQ(seen(), c.expected) << c.kind;
    }
}

TEST_F(script_engine_test, key_and_recording_events)
{
    // Actions 1 and 2 map to key down and key up; 0 and 3 map to no event. The key code is passed
    // on unchanged.
    const std::tuple<int, int, const char*> keys[] = {
        {1, 13, "onKeyDown(13)"}, {2, 27, "onKeyUp(27)"}, {3, 13, ""}, {0, 13, ""}};
    for (auto [action, code, expected] : keys) {
        engine.on_key(std::make_shared<action_key_event>(static_cast<action_key_event::action_t>(action), code));
        EXPECT_EQ(seen(), expected) << action;
    }
    engine.on_video_record_start();
    engine.on_video_record_finish();
    // All bits set must arrive as 4294967295 and not as -1: the pixel is handed over as an
    // unsigned number.
    engine.on_read_pixel(0xFFFFFFFFu);
    engine.activate();
    EXPECT_EQ(seen(), "onVideoRecordStart() onVideoRecordFinish() onReadPixel(4294967295) onActivate()");
    // Hand gestures have no script subscribers; nothing breaks.
    zvl::scripting::hand_gesture_event hand{3};
    engine.on_hand_gesture(hand);
    EXPECT_EQ(seen(), "");
}

// Builds a result with a single face. The latents count up from 0.5, so a value tells its index:
// 19.5 is latents[19]. Halves are exact in a float and print without rounding noise.
std::unique_ptr<zvl::zor_recognition_result, zvl::event_deleter> one_face(std::int32_t detected, std::size_t latents)
{
    auto result = zvl::make_event<zvl::zor_recognition_result>();
    zvl::face_data face;
    face.detected = detected;
    face.landmarks = {1.f, 2.5f, 3.f};
    for (std::size_t i = 0; i < latents; ++i)
        face.latents.push_back(static_cast<float>(i) + 0.5f);
    result->faces = {face};
    return result;
}

TEST_F(script_engine_test, face_tracking_reaches_the_zor_update)
{
    struct frame_case {
        std::int32_t detected;
        std::size_t latents;
        const char* expected;
    };
    // The second array holds the latents from index 19 on: 50 of them leave 50 - 19 = 31 values
    // starting at 19.5, 20 leave one, and 19 or fewer leave an empty array. The landmarks arrive
    // whole in each case, and a face with detected at 0 sends no event at all.
    const frame_case cases[] = {
        {1, 50, "onZORUpdate(3:1 2.5 3;31:19.5) onUpdate()"},
        {1, 20, "onZORUpdate(3:1 2.5 3;1:19.5) onUpdate()"},
        {1, 19, "onZORUpdate(3:1 2.5 3;0:) onUpdate()"},
        {1, 0, "onZORUpdate(3:1 2.5 3;0:) onUpdate()"},
        {0, 50, "onUpdate()"},
    };
    for (const auto& c : cases) {
        zvl::frame_data frame;
        frame.add_event(one_face(c.detected, c.latents));
        engine.update(frame, glm::quat(1, 0, 0, 0), 0);
        EXPECT_EQ(seen(), c.expected) << c.detected << " " << c.latents;
    }

    zvl::frame_data empty;
    engine.update(empty, glm::quat(1, 0, 0, 0), 0);
    EXPECT_EQ(seen(), "onUpdate()");
    // A result without faces counts the same as a frame without a result: only onUpdate arrives.
    zvl::frame_data no_faces;
    auto result = zvl::make_event<zvl::zor_recognition_result>();
    result->faces.clear();
    no_faces.add_event(std::move(result));
    engine.update(no_faces, glm::quat(1, 0, 0, 0), 0);
    EXPECT_EQ(seen(), "onUpdate()");
}

TEST_F(script_engine_test, measurements_follow_the_frames)
{
    // Takes a snapshot in both callbacks, marked u or l. The columns are ruler, detection
    // progress, pulse, pupillary distance and the three tooth colour values.
    engine.eval("var reads = [];"
                "function read(when) { var t = zvl.teethTone.getValue(); reads.push(when + ':' + ["
                " zvl.ruler.getValue(), zvl.heartRateMonitor.getDetectionProgress(), zvl.heartRateMonitor.getPulse(),"
                " zvl.pupillaryDistance.getValue(), t.x, t.y, t.z].join()); }"
                "zvl.eventListener.on('onUpdate', function () { read('u'); });"
                "zvl.eventListener.on('onLateUpdate', function () { read('l'); });");
    zvl::frame_data first;
    first.add_event(zvl::make_event<zvl::ruler_event>(2.5f));
    // Progress comes first and the pulse second. The negative progress reaches the script as it
    // is, without being clamped to zero.
    first.add_event(zvl::make_event<zvl::pulse_event>(zvl::pulse_value{-5, 71.5f}));
    first.add_event(zvl::make_event<zvl::pupillary_distance_event>(63.f));
    first.add_event(zvl::make_event<zvl::teeth_color_data>(std::array<std::int32_t, 3>{10, 20, 30}));
    engine.update(first, glm::quat(1, 0, 0, 0), 0);
    engine.late_update(first);

    // Only the ruler is renewed in this frame; the other measurements have to keep their values.
    zvl::frame_data second;
    second.add_event(zvl::make_event<zvl::ruler_event>(4.f));
    engine.update(second, glm::quat(1, 0, 0, 0), 0);
    engine.late_update(second);

    // In the first frame u still shows zeros and l the new values. In the second, u shows 2.5 from
    // the frame before and l shows 4, with the other columns unchanged because no event replaced
    // them.
    EXPECT_EQ(eval_string("reads.join(' ')"),
              "u:0,0,0,0,0,0,0 l:2.5,-5,71.5,63,10,20,30 u:2.5,-5,71.5,63,10,20,30 l:4,-5,71.5,63,10,20,30");
}

TEST(script_engine, destruction_takes_module_directories_out_of_the_effect)
{
    namespace fs = std::filesystem;
    zvl::test::temp_folder folder;
    zvl::resource_manager manager;
    zvl::test::serve_whole_file_system(manager);
    fs::create_directories(folder.path() / "A");
    std::ofstream(folder.path() / "A/a.js") << "exports.v = 1;";
    std::ofstream(folder.path() / "main.js") << "";

    zvl::resource_context resources{"file://" + folder.path().string()};
    // Worked out before the engine exists, as the prefix that loading from folder A is expected to
    // add.
    const std::string a_url = zvl::js::path_to_file_url((folder.path() / "A").string());
    {
        // The inner scope ends the engine's life while resources lives on, so the prefixes can be
        // checked after destruction.
        frame_engine engine(resources);
        zvl::js::engine::resolve_module_path(engine.context, "main.js");
        // The module is named without its extension and relative to the effect folder, and is
        // found as A/a.js.
        EXPECT_EQ(engine.eval("require('A/a').v").to_number(), 1);
        EXPECT_TRUE(resources.prefixes.contains(a_url));
    }
    // Compares the whole set: the directory added for the module is gone, and the prefix the
    // context started with is still there.
    EXPECT_EQ(resources.prefixes, (std::unordered_set<std::string>{"file://" + folder.path().string()}));
}

// What an effect puts in place of its entry script or a module is read
// only when it is a regular file of sane size inside the effect; nothing
// holds the load.
TEST(script_engine, hostile_script_files_are_refused_quickly)
{
    namespace fs = std::filesystem;
    zvl::test::temp_folder folder;
    zvl::resource_manager manager;
    zvl::test::serve_whole_file_system(manager);
    const fs::path effect = folder.path() / "effect";
    fs::create_directories(effect);
    std::ofstream(folder.path() / "secret.js") << "var stolen = 1;";

    struct script_case {
        const char* label;
        std::function<void(const fs::path&)> make;
        std::string expected_end; // "@" stands for the script's path
    };
    // Opening a FIFO for reading normally waits for a writer, so it shows whether the file type is
    // checked without blocking. The sparse file has a length of 4 GiB, far over the limit of
    // 16777216 bytes, yet takes almost no disk space. Its size is computed in a 64-bit type
    // because 4 << 30 overflows an int.
    const script_case cases[] = {
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "The file is not a regular file: @"},
        {"sparse",
         [](const fs::path& p) {
             // The file has to exist before resize_file can set its length.
             std::ofstream(p).close();
             fs::resize_file(p, std::uintmax_t{4} << 30);
         },
         "The file is larger than the limit of 16777216 bytes for script files: @"},
        {"directory", [](const fs::path& p) { fs::create_directory(p); }, "The file is not a regular file: @"},
    };
    int index = 0;
    for (const auto& c : cases) {
        // Each case gets its own name, s0.js, s1.js and so on, so they can share the effect
        // folder.
        const std::string name = "s" + std::to_string(index++) + ".js";
        const fs::path path = effect / name;
        c.make(path);
        std::string expected = c.expected_end;
        expected.replace(expected.find('@'), 1, path.string());
        // Both ways of loading a script must refuse the file with the same ending; only the text
        // in front of it may differ.
        for (const bool as_module : {false, true}) {
            // A new context and engine in each round keep one attempt from influencing the next.
            zvl::resource_context resources{"file://" + effect.string()};
            frame_engine engine(resources);
            // Runs on another thread so that the test can stop waiting for a blocked read. The
            // lambda refers to the engine, the name and the flag of this round, so it must finish
            // before the round ends.
            auto run = std::async(std::launch::async, [&]() -> std::string {
                try {
                    if (as_module) {
                        // The failure reaches the script as an exception.
                        return engine.eval("try { require('" + name + "'); 'accepted' } catch (e) { String(e) }")
                            .try_to_string()
                            .value_or("<none>");
                    } else {
                        engine.entry_point = name;
                        engine.run_entry_script();
                    }
                } catch (const std::exception& e) {
                    return e.what();
                }
                // Reached when the entry script ran without an exception; this text fails the
                // comparison below.
                return "accepted";
            });
            if (run.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
                // Release a reader blocked on the FIFO before failing.
                const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (writer >= 0)
                    ::close(writer);
                // The thread still uses this round's engine, so it has to end before the loop
                // moves on.
                run.wait();
                ADD_FAILURE() << c.label << (as_module ? " as a module" : " as the entry script") << " blocked";
                continue;
            }
            const std::string text = run.get();
            // Only the end is compared, because a script exception turned into text puts its own
            // words before the message.
            EXPECT_TRUE(text.ends_with(expected)) << c.label << (as_module ? " as a module: " : ": ") << text;
        }
    }
}

} // namespace
