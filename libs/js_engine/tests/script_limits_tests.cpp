// Scripts that never return, wherever the engine enters them, are stopped
// at the time limit, and those whose heap grows past its limit before it;
// the context answers later calls as before.

#include "zvl/js_engine/scripting/script_engine.hpp"
#include "zvl/test_support/log_recorder.hpp"
#include "zvl/utils/resource_manager.hpp"
#include "zvl/utils/sdk_config.hpp"

#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

class frame_engine final : public zvl::scripting::script_engine {
public:
    using script_engine::script_engine;

    void activate() override { emit({"onActivate", {}}); }
    void update(const zvl::frame_data&, glm::quat, unsigned long long) override { emit({"onUpdate", {}}); }
    void late_update(const zvl::frame_data&) override {}
    zvl::js::value eval(const std::string& script) override { return context.evaluate_script(script); }
};

// Sets the time limit for the engines a test makes, and puts it back.
class limits_scope {
public:
    explicit limits_scope(zvl::script_limits limits) { zvl::set_script_limits(limits); }
    ~limits_scope() { zvl::set_script_limits(m_saved); }

private:
    zvl::script_limits m_saved = zvl::current_script_limits();
};

struct looping_place {
    const char* name;
    // Run first, without a limit being reached.
    const char* setup;
    std::function<void(frame_engine&)> enter;
    // Native set-up, untimed.
    std::function<void(frame_engine&)> prepare = nullptr;
};

const looping_place places[] = {
    {"top_level", "", [](frame_engine& e) { e.eval("var n = 0; for (;;) ++n;"); }},
    {"handler", "zvl.eventListener.on('onUpdate', function () { for (;;) {} });",
     [](frame_engine& e) {
         e.emit({"onUpdate", {}});
     }},
    {"promise_job", "", [](frame_engine& e) { e.eval("Promise.resolve().then(function () { for (;;) {} }); 1"); }},
    {"promise_job_of_a_handler",
     "zvl.eventListener.on('onUpdate', function () { Promise.resolve().then(function () { for (;;) {} }); });",
     [](frame_engine& e) {
         e.emit({"onUpdate", {}});
     }},
    {"host_call_of_a_function", "var fx = {m: function () { for (;;) {} }};",
     [](frame_engine& e) { zvl::js::object::call(e.context, e.eval("fx.m"), {}); }},
    {"thrown_value_to_string", "", [](frame_engine& e) { e.eval("throw {toString: function () { for (;;) {} }};"); }},
    {"getter_read_by_the_engine", "Object.defineProperty(this, 'hook', {get: function () { for (;;) {} }});",
     [](frame_engine& e) { zvl::js::object::call_if_exists(e.context, "hook", {}); }},
    {"million_handlers", "",
     [](frame_engine& e) {
         e.emit({"onUpdate", {}});
     },
     [](frame_engine& e) {
         zvl::js::value handler = e.eval("(function () {})");
         for (int i = 0; i < 1'000'000; ++i)
             e.listener.on("onUpdate", handler);
     }},
};

class script_time_limit : public ::testing::TestWithParam<looping_place> {
protected:
    limits_scope limits{{100ms, zvl::script_limits{}.heap_bytes}};
    zvl::test::log_recorder logs;
    zvl::resource_context resources;
    frame_engine engine{resources};
};

TEST_P(script_time_limit, stops_the_call_reports_it_and_the_context_goes_on)
{
    const looping_place& place = GetParam();
    ASSERT_EQ(engine.context.time_limit(), 100ms);
    engine.eval(place.setup);
    if (place.prepare)
        place.prepare(engine);
    ASSERT_FALSE(engine.context.take_time_limit_hit());

    zvl::js::value answer = engine.eval("(function () { return 42; })");
    answer.protect();
    const auto started = std::chrono::steady_clock::now();
    place.enter(engine);
    const auto took = std::chrono::steady_clock::now() - started;
    // Straight after the stop, before anything else touches the context.
    EXPECT_EQ(zvl::js::object::call(engine.context, answer, {}).to_number(), 42);
    answer.unprotect();

    EXPECT_LT(took, 5s);
    EXPECT_TRUE(engine.context.take_time_limit_hit());
    EXPECT_FALSE(engine.context.take_time_limit_hit()) << "reported once";
    EXPECT_EQ(engine.eval("6 * 7").to_number(), 42);
    EXPECT_EQ(engine
                  .eval("var later = []; zvl.eventListener.on('onKeyDown', function (k) { later.push(k); });"
                        "Promise.resolve(5).then(function (v) { later.push(v); }); 1")
                  .to_number(),
              1);
    engine.emit({"onKeyDown", {zvl::js::value::number(engine.context, 3)}});
    EXPECT_EQ(engine.eval("later.join()").try_to_string(), "5,3");
    EXPECT_FALSE(engine.context.take_time_limit_hit());
}

INSTANTIATE_TEST_SUITE_P(places, script_time_limit, ::testing::ValuesIn(places),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(script_limits, a_context_takes_the_limits_in_force_when_it_is_made)
{
    zvl::resource_context resources;
    limits_scope limits{{250ms, 64u << 20}};
    frame_engine engine{resources};
    zvl::set_script_limits({});
    EXPECT_EQ(engine.context.time_limit(), 250ms);
    EXPECT_EQ(engine.heap.limit(), 64u << 20);
    EXPECT_EQ(frame_engine{resources}.context.time_limit(), 2000ms);
}

// A call that keeps what it allocates is stopped once the process has grown
// by twice the heap limit and the heap then holds more than the limit, long
// before its time runs out; the stop is logged, and the heap watch then
// finds the heap past its limit.
TEST(script_limits, a_call_growing_the_process_is_stopped_before_its_time_limit)
{
    struct growing_place {
        const char* setup;
        std::function<void(frame_engine&)> enter;
    };
    const growing_place growing[] = {
        {"", [](frame_engine& e) { e.eval("var kept = []; for (;;) kept.push(new Array(1024).fill(kept.length));"); }},
        {"var kept = []; zvl.eventListener.on('onUpdate', function () {"
         "    for (;;) kept.push(new Array(1024).fill(kept.length)); });",
         [](frame_engine& e) {
             e.emit({"onUpdate", {}});
         }},
    };
    for (const growing_place& place : growing) {
        zvl::resource_context resources;
        // A time limit far past what the growth takes, so that a loaded
        // machine cannot bring it first.
        limits_scope limits{{10000ms, 32u << 20}};
        frame_engine engine{resources};
        engine.eval(place.setup);
        zvl::test::log_recorder logs;
        place.enter(engine);
        EXPECT_FALSE(engine.context.take_time_limit_hit()) << place.setup;
        const auto records = logs.records();
        EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const auto& r) {
            return r.level == zvl::severity_level::error &&
                   r.message.find("A script call was stopped holding") != std::string::npos;
        })) << place.setup;
        const auto held = engine.heap.over_limit(engine.context);
        ASSERT_TRUE(held.has_value()) << place.setup;
        EXPECT_GT(*held, 32u << 20);
        EXPECT_EQ(engine.eval("6 * 7").to_number(), 42);
    }
}

// The process growing by more than twice the heap limit while the scripts
// hold little (another thread's memory, the collector's slack) does not stop
// the call: it runs to its end.
TEST(script_limits, a_call_goes_on_while_the_process_grows_outside_the_scripts)
{
    zvl::resource_context resources;
    limits_scope limits{{6000ms, 32u << 20}};
    frame_engine engine{resources};
    zvl::test::log_recorder logs;
    clockid_t script_clock{};
    ASSERT_EQ(pthread_getcpuclockid(pthread_self(), &script_clock), 0);
    const auto script_time = [&] {
        timespec now{};
        clock_gettime(script_clock, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    const auto before_the_call = script_time();
    std::atomic<bool> grown{false};
    std::vector<char> elsewhere;
    // Grows the process once the call has run past its first period, which
    // sets the base its growth counts from.
    std::thread grower([&] {
        while (script_time() - before_the_call < 250ms)
            std::this_thread::sleep_for(5ms);
        elsewhere.assign(std::size_t{256} << 20, 1);
        grown = true;
    });
    const double answer =
        engine.eval("var until = Date.now() + 2500; var spins = 0; while (Date.now() < until) ++spins; 42").to_number();
    grower.join();
    ASSERT_TRUE(grown);
    EXPECT_EQ(answer, 42);
    EXPECT_FALSE(engine.context.take_time_limit_hit());
    EXPECT_FALSE(engine.context.take_growth_stop());
    for (const auto& r : logs.records())
        EXPECT_EQ(r.message.find("A script call was stopped"), std::string::npos) << r.message;
}

} // namespace
