/*
 * Checks what a context does from frame to frame: running queued work, drawing, reading pixels
 * back and following size changes. Script calls and input events are queued by the host and take
 * effect at run_render_tasks, while eval_js_sync answers at once and lets the tests look at script
 * state between those steps. Drawing needs a surface and drives scene updates, which a probe in
 * the scene records with their times. The recording back end stands in for the GPU, so sizes and
 * reads can be compared exactly.
 */
#include "effect_context_fixture.hpp"

#include <zvl/interfaces/camera.hpp>
#include <zvl/interfaces/entity.hpp>
#include <zvl/scene/internal/animation/procedural_mesh_animation.hpp>
#include <zvl/scene/internal/components/mesh_instance.hpp>
#include <zvl/types/data_t.hpp>
#include <zvl/types/shared_events.hpp>

#include <gmock/gmock.h>

#include <thread>

namespace zvl {
namespace {

using ::testing::ElementsAre;

// The log tag the context writes under; the counts below match on tag and whole message.
constexpr const char* k_tag = "scene_effect_context";

class effect_context_frame : public test::effect_context_test {
protected:
    // A running scripted effect whose main.js is `script`.
    std::unique_ptr<scene_effect_context> scripted(const std::string& script)
    {
        // The entry file must exist before running() loads the effect, since the configuration
        // names main.js.
        write("main.js", script);
        return running(test::scripted_config());
    }

    // Default frame data passed to the draws; a test that cares about time sets the timestamp
    // itself.
    frame_data frame;
};

TEST_F(effect_context_frame, queued_work_waits_for_the_drain_not_for_the_draw)
{
    // The request comes from another thread, yet its callback must run on the thread that drains
    // the queue, which is this one.
    auto context = running();
    std::vector<std::thread::id> ran_on;
    std::thread host([&] {
        context->eval_js("1", std::make_shared<test::recording_callback>(
                                  [&](const std::string&) { ran_on.push_back(std::this_thread::get_id()); }));
    });
    // Joining first makes sure the request is queued before the draw, so an empty result means
    // that the draw left it alone.
    host.join();
    context->draw(frame, 0, 0);
    EXPECT_TRUE(ran_on.empty());
    context->run_render_tasks();
    EXPECT_THAT(ran_on, ElementsAre(std::this_thread::get_id()));
}

TEST_F(effect_context_frame, without_a_surface_draw_logs_and_the_tasks_stay_queued)
{
    auto context = running();
    context->surface_destroyed();
    int results = 0;
    context->eval_js("1", std::make_shared<test::recording_callback>([&](const std::string&) { ++results; }));
    test::log_recorder log(severity_level::error);
    context->draw(frame, 0, 0);
    EXPECT_EQ(log.count(severity_level::error, k_tag, "No surface to draw on"), 1u);
    EXPECT_EQ(results, 0);
    data_t pixels;
    // Without a surface both read paths report that nothing was written and leave the buffer
    // unallocated.
    EXPECT_EQ(context->read_pixels(pixels), no_pixels_written);
    EXPECT_EQ(context->draw_video_frame(frame, 0, 0, pixels, 1), no_pixels_written);
    EXPECT_EQ(pixels.size, 0u);
    // Tasks still run at a drain; a surface makes drawing possible again.
    context->run_render_tasks();
    EXPECT_EQ(results, 1);
    context->surface_created(0, 0);
    // The earlier "No surface" record has to go, or the check for a silent draw would count it.
    log.clear();
    context->draw(frame, 0, 0);
    EXPECT_TRUE(log.records().empty());
}

TEST_F(effect_context_frame, script_calls_without_an_engine_answer_empty_and_log)
{
    auto context = running();
    std::vector<std::string> results;
    test::log_recorder log(severity_level::error);
    context->eval_js("1 + 1",
                     std::make_shared<test::recording_callback>([&](const std::string& r) { results.push_back(r); }));
    // A null callback is allowed: the request is drained like the other one and simply has nobody
    // to answer, so one result is expected from two calls.
    context->eval_js("2", nullptr);
    context->run_render_tasks();
    EXPECT_THAT(results, ElementsAre(""));
    EXPECT_EQ(log.count(severity_level::error, k_tag,
                        "Could not execute JS script. JS engine is not created, possibly effect was not loaded yet. "
                        "Script: `1 + 1`"),
              1u);
    // The synchronous form gives the same empty answer without a drain.
    EXPECT_EQ(context->eval_js_sync("3"), "");
}

TEST_F(effect_context_frame, scripts_evaluate_on_the_render_thread)
{
    auto context = scripted("var total = 40;");
    std::vector<std::string> results;
    context->eval_js("total + 2",
                     std::make_shared<test::recording_callback>([&](const std::string& r) { results.push_back(r); }));
    context->run_render_tasks();
    EXPECT_THAT(results, ElementsAre("42"));
    // A script that throws yields the text "null" rather than an exception in the host.
    EXPECT_EQ(context->eval_js_sync("throw new Error('no')"), "null");
    EXPECT_EQ(context->eval_js_sync("'a' + 'b'"), "ab");
}

TEST_F(effect_context_frame, method_calls_pass_one_text_and_never_run_other_script)
{
    auto context = scripted("var got = []; function f(p) { got.push(p); return {p: p}; }"
                            "function b() { got.push('b called'); }"
                            "var owner = {tag: 'owner', m: function (p) { got.push(this.tag + ':' + p); }};");
    // `received` is the single entry the called function must leave in `got`.
    struct call_case {
        const char* method;
        const char* param;
        const char* received;
    };
    const std::vector<call_case> calls = {
        {"f", "x", "x"},
        {"f", "'x'", "x"},
        {"f", "\"x\"", "x"},
        {"f", "", ""},
        {"f", "it's", "it's"},
        // Quotes come off as a pair; what is inside stays text.
        {"f", "');b();('", ");b();("},
        {"owner.m", "y", "owner:y"},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(std::string(c.method) + " / " + c.param);
        // Each case starts from an empty list, so entries of an earlier call cannot satisfy the
        // comparison.
        context->eval_js_sync("got = []");
        context->call_js_method(c.method, c.param);
        context->run_render_tasks();
        // Comparing the whole list also catches extra calls. For the parameter ');b();(' the outer
        // quotes come off and f gets );b();( as text; had it run as script, "b called" would
        // appear as well.
        EXPECT_EQ(context->eval_js_sync("JSON.stringify(got)"), std::string("[\"") + c.received + "\"]");
    }

    test::log_recorder log(severity_level::error);
    // Each of these breaks the form of dotted identifiers: other script around the name,
    // parentheses, an empty text, a leading digit, an empty part between dots or after the last
    // one.
    for (const char* name : {"a;b()", "b()", "f(1)", "", "1f", "owner..m", "f."}) {
        SCOPED_TRACE(name);
        context->eval_js_sync("got = []");
        context->call_js_method(name, "x");
        context->run_render_tasks();
        EXPECT_EQ(context->eval_js_sync("got.length"), "0");
        EXPECT_EQ(log.count(severity_level::error, k_tag,
                            std::string("Could not call JS method. Not a method name: `") + name + "`"),
                  1u);
    }
    // A name of any length is checked without deep recursion.
    for (const std::string& name : {std::string(1 << 20, 'a'), std::string(1 << 20, 'a') + "("}) {
        // Both names have about a million characters. The first is well formed but names nothing,
        // the second fails only at its last character, so the check has to walk the entire text.
        context->eval_js_sync("got = []");
        context->call_js_method(name, "x");
        context->run_render_tasks();
        EXPECT_EQ(context->eval_js_sync("got.length"), "0");
    }
    // A name that is no function is reported, not called.
    context->call_js_method("got", "x");
    // A missing owner must not disturb the queue: the drain below still has to finish.
    context->call_js_method("missing.m", "x");
    context->run_render_tasks();
    EXPECT_EQ(log.count(severity_level::error, k_tag, "Could not call JS method. `got` is not a function."), 1u);
}

TEST_F(effect_context_frame, input_events_reach_the_scripts_at_the_drain)
{
    auto context = scripted("var seen = [];"
                            "zvl.eventListener.on('onTouchesBegan', function (t) { seen.push('touch ' + t.length); });"
                            "zvl.eventListener.on('onScaleGesture', function (s) { seen.push('scale ' + s); });"
                            "zvl.eventListener.on('onKeyUp', function (k) { seen.push('key ' + k); });");
    context->post_touch_event(std::make_shared<touch_event>(touch_event::began, touches_t{{1, {1.f, 2.f, 1}}}));
    context->post_gesture_event(std::make_shared<gesture_event>(gesture_event::scale, 1.5f));
    context->post_action_key_event(std::make_shared<action_key_event>(action_key_event::key_up, -1));
    // The synchronous evaluation does not drain the queue, so the posted events have not reached
    // the listeners yet. After the drain they arrive in the order they were posted.
    EXPECT_EQ(context->eval_js_sync("seen.join()"), "");
    context->run_render_tasks();
    EXPECT_EQ(context->eval_js_sync("seen.join()"), "touch 1,scale 1.5,key -1");
}

TEST_F(effect_context_frame, a_served_pixel_read_reaches_the_script_once)
{
    auto context = scripted("var pixels = []; zvl.eventListener.on('onReadPixel', function (v) { pixels.push(v); });");
    // The first draw serves the request and reports the value; the second finds no request left,
    // so the list keeps one entry.
    scene_of(*context).render_engine().request_read_pixel(0, 1, 2);
    context->draw(frame, 0, 0);
    context->draw(frame, 0, 0);
    // 0xAABBCCDD, as an unsigned number.
    EXPECT_EQ(context->eval_js_sync("JSON.stringify(pixels)"), "[2864434397]");
}

// Notes the frame time of every scene update that reaches it.
class clock_probe final : public procedural_mesh_animation {
public:
    void animate(entity&, interfaces::scene&, frame_data&, std::int64_t time_ns) override { times.push_back(time_ns); }
    std::vector<std::int64_t> times;
};

TEST_F(effect_context_frame, the_host_timestamp_is_the_scene_time)
{
    auto context = running();
    auto& scene = scene_of(*context);
    // The probe is called only as part of a scene update, so it is attached to a mesh instance
    // whose entity hangs under the scene root.
    auto instance = std::make_shared<components::mesh_instance>();
    instance->set_mesh(scene.assets()->create_static_mesh("probe"));
    auto probe = std::make_shared<clock_probe>();
    instance->attach_procedural_animation(probe);
    auto holder = scene.create_entity("holder");
    holder->add_component(instance->as_component());
    scene.get_root()->add_child(holder);

    // The host gives microseconds and the scene works in nanoseconds: 33000 becomes 33,000,000.
    frame.timestamp = 33000;
    context->draw(frame, 0, 0);
    ASSERT_EQ(probe->times.size(), 1u);
    EXPECT_EQ(probe->times[0], 33'000'000);

    // Without a timestamp: the steady clock, in whole milliseconds.
    frame.timestamp = -1;
    // The draw's time is cut to whole milliseconds, so this moment is cut the same way below;
    // otherwise a draw within the same millisecond would seem to lie before it.
    const auto before = std::chrono::steady_clock::now().time_since_epoch();
    context->draw(frame, 0, 0);
    ASSERT_EQ(probe->times.size(), 2u);
    EXPECT_EQ(probe->times[1] % 1'000'000, 0);
    EXPECT_GE(probe->times[1], std::chrono::duration_cast<std::chrono::milliseconds>(before).count() * 1'000'000);

    // A video frame takes its own time, twice (before and after its draw).
    data_t pixels;
    context->draw_video_frame(frame, 0, 0, pixels, 5'000'000);
    // The first two entries belong to the draws above and are skipped.
    EXPECT_THAT(std::vector<std::int64_t>(probe->times.begin() + 2, probe->times.end()),
                ElementsAre(5'000'000, 5'000'000));
}

TEST_F(effect_context_frame, read_pixels_grows_the_buffer_to_the_effect_size)
{
    auto context = running();
    data_t pixels;
    EXPECT_EQ(context->read_pixels(pixels), interfaces::pixel_format::rgba);
    // 720 x 1280 pixels of 4 bytes are 3,686,400 bytes.
    EXPECT_EQ(pixels.size, 3'686'400u);
    EXPECT_THAT(gpu->read_sizes, ElementsAre(3'686'400u));

    // A buffer large enough is kept.
    std::vector<std::uint8_t> own(4'000'000);
    // With 4,000,000 bytes there is room for the 3,686,400 needed, so the data pointer must stay
    // the caller's own.
    data_t big = data_t::create_non_owning(own.data(), own.size());
    EXPECT_EQ(context->read_pixels(big), interfaces::pixel_format::rgba);
    EXPECT_EQ(big.data, own.data());
}

TEST_F(effect_context_frame, effect_size_changes_reach_the_back_end_and_the_camera)
{
    auto context = running();
    // Drops the entries that activation left, so only resizes asked for below are seen.
    journal.clear();
    auto camera = context->scene()->get_camera();
    auto& engine = scene_of(*context).render_engine();

    // The size is unchanged, so the back end is not asked to resize.
    context->set_effect_size(720, 1280);
    EXPECT_TRUE(journal.empty());

    // The back end and the engine get at least one pixel each way, while the camera is given the 0
    // x 0 that was requested.
    context->set_effect_size(0, 0);
    EXPECT_THAT(journal, ElementsAre("back end resize 1x1"));
    EXPECT_EQ(engine.effect_size().width, 1u);
    EXPECT_EQ(engine.effect_size().height, 1u);
    EXPECT_EQ(camera->get_parameters().frame_width, 0);
    EXPECT_EQ(camera->get_parameters().frame_height, 0);
    // The stored size is 1 x 1, so the same request resizes again.
    context->set_effect_size(0, 0);
    EXPECT_THAT(journal, ElementsAre("back end resize 1x1", "back end resize 1x1"));

    context->set_effect_size(360, 640);
    EXPECT_EQ(journal.back(), "back end resize 360x640");
    EXPECT_EQ(camera->get_parameters().frame_width, 360);
}

TEST_F(effect_context_frame, the_surface_size_follows_the_host)
{
    auto context = running();
    test::log_recorder log(severity_level::info);
    context->surface_changed(100, 200);
    context->surface_changed(100, 200);
    EXPECT_EQ(context->get_surface_size(), (std::pair<std::uint32_t, std::uint32_t>(100, 200)));
    EXPECT_EQ(log.count(severity_level::info, k_tag, "surface resized (0x0) -> (100x200)"), 1u);
    // The second call repeats the size and must log nothing; this total also rules out other
    // records.
    EXPECT_EQ(log.records().size(), 1u);
}

TEST_F(effect_context_frame, video_frames_are_drawn_and_read_back)
{
    // A 4 x 2 effect keeps the read-back small: 4 x 2 x 4 bytes are 32.
    auto context = running({}, {4, 2});
    data_t pixels;
    EXPECT_EQ(context->draw_video_frame(frame, 0, 0, pixels, 2'000'000), interfaces::pixel_format::rgba);
    EXPECT_EQ(pixels.size, 32u);
}

} // namespace
} // namespace zvl
