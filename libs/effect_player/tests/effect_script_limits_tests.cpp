// An effect whose scripts never return, or keep memory without end: the
// host gets the effect's error and its frames back.

#include "effect_context_fixture.hpp"

#include <zvl/utils/sdk_config.hpp>

#include <gmock/gmock.h>

#include <chrono>
#include <functional>
#include <thread>

namespace zvl {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Pair;

// Puts script limits in force for its own lifetime and then restores the ones it found, so a test
// with tight limits does not change the tests that run after it.
class limits_scope {
public:
    explicit limits_scope(script_limits limits) { set_script_limits(limits); }
    ~limits_scope() { set_script_limits(m_saved); }

private:
    // Initialised before the constructor's body runs, so it holds the limits from before the call
    // to set_script_limits.
    script_limits m_saved = current_script_limits();
};

constexpr const char* loop = "function loop() { for (;;) {} }\n";

struct looping_effect {
    const char* name;
    // main.js after `loop`.
    const char* script;
    // Loads on another thread, as a background load does.
    bool background_load;
    // What the host does with the running effect.
    std::function<void(scene_effect_context&, frame_data&)> host;
};

void draw(scene_effect_context& context, frame_data& frame) { context.draw(frame, 0, 0); }

// Each row reaches endless work by a different route, and its name becomes the test's suffix. The
// last row has no endless loop: a million handlers have to outlast the limit by their number
// alone.
const looping_effect looping_effects[] = {
    {"top_level", "loop();", false, draw},
    {"top_level_background_load", "loop();", true, draw},
    {"on_activate", "zvl.eventListener.on('onActivate', loop);", false, draw},
    {"on_activate_background_load", "zvl.eventListener.on('onActivate', loop);", true, draw},
    {"on_update", "zvl.eventListener.on('onUpdate', loop);", false, draw},
    {"promise_job", "zvl.eventListener.on('onUpdate', function () { Promise.resolve().then(loop); });", false, draw},
    {"thrown_value_to_string", "zvl.eventListener.on('onUpdate', function () { throw {toString: loop}; });", false,
     draw},
    {"eval_js", "", false,
     [](scene_effect_context& c, frame_data&) {
         c.eval_js("loop()", nullptr);
         c.run_render_tasks();
     }},
    {"call_js_method", "var fx = {m: loop};", false,
     [](scene_effect_context& c, frame_data&) {
         c.call_js_method("fx.m", "x");
         c.run_render_tasks();
     }},
    {"getter_on_the_method_path",
     "var fx = {get o() { Promise.resolve().then(loop); return {m: function () { return 1; }}; }};", false,
     [](scene_effect_context& c, frame_data&) {
         // Looking up fx.o runs the getter, which queues loop as a promise job; m itself returns
         // at once. The time is therefore spent in the job, not in the method called.
         c.call_js_method("fx.o.m", "x");
         c.run_render_tasks();
     }},
    {"million_handlers", "for (var i = 0; i < 1000000; ++i) zvl.eventListener.on('onUpdate', function () {});", false,
     draw},
};

class effect_script_time_limit : public test::effect_context_test,
                                 public ::testing::WithParamInterface<looping_effect> {
protected:
    // Only the time limit is tightened; the heap limit keeps its default. The expected message
    // below spells out the same 100 ms.
    limits_scope limits{{100ms, script_limits{}.heap_bytes}};
    frame_data frame;
};

TEST_P(effect_script_time_limit, reports_the_error_and_the_effect_goes_on)
{
    const looping_effect& effect = GetParam();
    // The order matters: the frame counter is registered before the row's script, so it is already
    // in place when a top-level loop is stopped.
    write("main.js", std::string(loop) +
                         "var frames = 0; zvl.eventListener.on('onLateUpdate', function () { ++frames; });\n" +
                         effect.script);
    const auto started = std::chrono::steady_clock::now();
    auto context = make(effect_folder().string());
    // The join comes straight after the start, so the load runs on another thread but never
    // alongside the calls below.
    if (effect.background_load)
        std::thread([&] { context->load("", test::scripted_config()); }).join();
    else
        context->load("", test::scripted_config());
    ASSERT_EQ(context->state(), 2);
    context->activate(720, 1280, 0, 0);
    effect.host(*context, frame);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

    const std::string message =
        "A script of " + effect_folder().string() + "/ ran past the time limit of 100 ms and was stopped";
    EXPECT_THAT(errors->errors, Contains(Pair("effect", message)));
    EXPECT_EQ(context->state(), 2);
    // Rows differ in whether they have drawn yet, so the check is on the difference. If frames
    // reads "1" here, the script after one more draw is "frames - 1", which must give "1".
    const std::string before = context->eval_js_sync("frames");
    context->draw(frame, 0, 0);
    EXPECT_EQ(context->eval_js_sync("frames - " + before), "1") << "a later frame runs the effect's handlers";
    EXPECT_EQ(context->eval_js_sync("6 * 7"), "42");
}

INSTANTIATE_TEST_SUITE_P(places, effect_script_time_limit, ::testing::ValuesIn(looping_effects),
                         [](const auto& info) { return std::string(info.param.name); });

class effect_script_heap : public test::effect_context_test {
protected:
    // 128 << 20 bytes is 128 MiB. The time limit is looser here, to leave room for filling large
    // arrays.
    limits_scope limits{{2000ms, std::size_t{128} << 20}};
    frame_data frame;
};

TEST_F(effect_script_heap, keeping_memory_every_frame_fails_the_effect_with_the_error)
{
    write("main.js",
          "var kept = [];"
          " zvl.eventListener.on('onUpdate', function () { kept.push(new Uint8Array(64 << 20).fill(1)); });");
    auto context = running(test::scripted_config());
    int frames = 0;
    // Each frame keeps 64 MiB more: 64, 128, then 192, so the third is past the limit at the
    // latest. The cap of 8 ends the loop if the effect never fails.
    while (context->state() == 2 && frames < 8) {
        context->draw(frame, 0, 0);
        ++frames;
    }
    EXPECT_EQ(context->state(), 3);
    EXPECT_LE(frames, 3) << "found at the frame that crosses the limit";
    // Stops the test here when there is no error, as back() needs a non-empty list.
    ASSERT_FALSE(errors->errors.empty());
    EXPECT_EQ(errors->errors.back().first, "effect");
    EXPECT_THAT(errors->errors.back().second, HasSubstr("The scripts of " + effect_folder().string() + "/ hold "));
    EXPECT_THAT(errors->errors.back().second, HasSubstr(" MiB, past the limit of 128 MiB: the effect is unloaded"));
}

TEST_F(effect_script_heap, steady_scripts_keep_their_effect)
{
    // Even if no temporary array were ever freed, 20 frames would add 20 MiB to the 32 kept: 52
    // MiB, under the limit of 128.
    write("main.js", "var kept = new Uint8Array(32 << 20).fill(1);"
                     " zvl.eventListener.on('onUpdate', function () { var t = new Uint8Array(1 << 20); });");
    auto context = running(test::scripted_config());
    for (int i = 0; i < 20; ++i)
        context->draw(frame, 0, 0);
    EXPECT_EQ(context->state(), 2);
    EXPECT_TRUE(errors->errors.empty());
}

} // namespace
} // namespace zvl
