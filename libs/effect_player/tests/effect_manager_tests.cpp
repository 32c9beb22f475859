/*
 * Checks how effect_manager brings effects in, replaces them and lets them go, with contexts from
 * a fake_world that records their calls and fails or holds them on request. load() does all its
 * work in the call and falls back to the empty effect on failure. load_async() makes a context
 * that a later update() starts and another update() promotes; update(true) waits and does both.
 * Until promotion the old effect stays current but paused. Tests that hold a load must release it
 * before they wait for its end.
 */
#include "fake_effect_context.hpp"

#include "zvl/effect_player/internal/effect/effect_manager.hpp"
#include "zvl/effect_player/internal/gyroscope.hpp"

#include <zvl/audio_player/audio_manager.hpp>
#include <zvl/audio_player/video_player.hpp>
#include <zvl/test_support/eventually.hpp>
#include <zvl/test_support/log_recorder.hpp>
#include <zvl/test_support/temp_folder.hpp>
#include <zvl/types/event_manager.hpp>
#include <zvl/types/shared_events.hpp>
#include <zvl/utils/gcd_scheduler.hpp>
#include <zvl/utils/utility_manager.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

namespace zvl {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Guarded because background loads run on another thread than the test; all() returns a copy, so
// the caller reads it without the lock.
struct error_calls final : interfaces::error_listener {
    void on_error(const std::string& domain, const std::string& message) override
    {
        std::lock_guard lock(mutex);
        seen.emplace_back(domain, message);
    }
    std::vector<std::pair<std::string, std::string>> all()
    {
        std::lock_guard lock(mutex);
        return seen;
    }
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> seen;
};

struct activated_calls final : interfaces::effect_activated_listener {
    void on_effect_activated(const std::string& url) override { seen.push_back(url); }
    std::vector<std::string> seen;
};

struct result_calls final : interfaces::js_callback {
    void on_result(const std::string& result) override { seen.push_back(result); }
    std::vector<std::string> seen;
};

// Builds a manager over two existing effect folders, fx_a and fx_b, with a fake_world as the
// source of contexts. The effect size and the surface size are both 64x48, which is where the
// "64x48 64x48" in the recorded activations comes from.
class effect_manager_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directory(folder.path() / "fx_a");
        std::filesystem::create_directory(folder.path() / "fx_b");
        // The temporary folder becomes the resource path, so that the name "fx_a" resolves to
        // path_of("fx_a"). Recipes and recorded calls go by that full path, not by the short name.
        utilities = utility_manager::initialize({folder.path().string()}, severity_level::info);
        manager = std::make_unique<effect_manager>(events, audio, video, gyro, size{64, 48}, mutex,
                                                   interfaces::render_backend_type::opengl, world.factory());
        // Activation refuses a surface without a positive size, so this comes before any load.
        manager->set_surface_size({64, 48});
        manager->add_error_listener(errors);
        manager->add_effect_activated_listener(activated);
    }

    void TearDown() override
    {
        // The manager's destructor waits for a running load. A load still held, for instance after
        // a failed assertion, would make the reset hang.
        world.release_loads();
        manager.reset();
    }

    std::string path_of(const std::string& name) { return (folder.path() / name).string(); }
    // An empty string stands for the empty effect and also for no effect at all; tests that must
    // tell them apart look at current_context().
    std::string current_url() { return manager->current()->url(); }

    test::log_recorder log;
    test::temp_folder folder;
    std::unique_ptr<utility_manager> utilities;
    event_manager events;
    audio_manager audio{false};
    video_player video;
    gyroscope gyro;
    platform::reentrant_mutex mutex;
    test::fake_world world;
    // Declared after the services and the world it works with, so that they outlive it even
    // without the reset in TearDown.
    std::unique_ptr<effect_manager> manager;
    std::shared_ptr<error_calls> errors = std::make_shared<error_calls>();
    std::shared_ptr<activated_calls> activated = std::make_shared<activated_calls>();
};

// --- Synchronous loading and activation ---

TEST_F(effect_manager_test, empty_url_loads_and_activates_the_empty_effect)
{
    // One call runs the whole sequence, activation included, with no update needed. The empty URL
    // is a valid request and reports no error.
    auto handle = manager->load("");
    EXPECT_EQ(handle->url(), "");
    EXPECT_EQ(handle->state(), 2);
    EXPECT_THAT(world.calls(), ElementsAre("[] construct", "[] init", "[] load", "[] activate 64x48 64x48"));
    EXPECT_THAT(activated->seen, ElementsAre(""));
    EXPECT_TRUE(errors->all().empty());
}

TEST_F(effect_manager_test, resolved_effect_is_loaded_and_activated_with_the_stored_volume)
{
    // Set before there is an effect, so the manager has to keep the value and hand it on. The call
    // comes after the load and before the activation; with the default volume of 1 no set_volume
    // is recorded, as the test above shows.
    manager->set_effect_volume(0.25f);
    auto handle = manager->load("fx_a");
    auto url = path_of("fx_a");
    EXPECT_EQ(handle->url(), url);
    EXPECT_THAT(world.calls(), ElementsAre("[" + url + "] construct", "[" + url + "] init", "[" + url + "] load",
                                           "[" + url + "] set_volume 0.250000", "[" + url + "] activate 64x48 64x48"));
    EXPECT_THAT(activated->seen, ElementsAre(url));
    EXPECT_EQ(log.count(severity_level::info, "effect_manager", "Trying to load effect: fx_a"), 1u);
    EXPECT_EQ(log.count(severity_level::info, "effect_manager", "Trying to activate effect: fx_a"), 1u);
}

TEST_F(effect_manager_test, unresolvable_url_reports_one_error_and_falls_back_to_the_empty_effect)
{
    // The name matches no folder, so no context is made for it. The handle returned is one for the
    // empty effect, and the listener hears of that activation alone.
    auto handle = manager->load("no_such_effect");
    auto seen = errors->all();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, "effect_manager");
    EXPECT_THAT(seen[0].second, StartsWith("Effect loading error. "));
    EXPECT_THAT(seen[0].second, HasSubstr("no_such_effect"));
    EXPECT_EQ(handle->url(), "");
    EXPECT_EQ(current_url(), "");
    EXPECT_THAT(activated->seen, ElementsAre(""));
}

TEST_F(effect_manager_test, throwing_activation_reports_once_and_activates_the_empty_effect)
{
    auto url = path_of("fx_a");
    // The load itself succeeds and the exception comes from the activation. The activated listener
    // must not hear of fx_a, since it is told after an activation that worked.
    world.recipes[url].activate_throws = "T";
    auto handle = manager->load("fx_a");
    EXPECT_THAT(errors->all(),
                ElementsAre(std::pair<std::string, std::string>("effect_manager", "Failed to load " + url + ": T")));
    EXPECT_THAT(activated->seen, ElementsAre(""));
    EXPECT_EQ(handle->url(), "");
    EXPECT_EQ(current_url(), "");
    EXPECT_EQ(log.count(severity_level::error, "effect_manager",
                        "Error: effect activation failed! Fallback to empty effect."),
              1u);
    // The failed context is released: a handle made before the fallback is gone.
    EXPECT_TRUE(world.made.front().expired());
}

TEST_F(effect_manager_test, empty_effect_failing_activation_is_a_critical_error)
{
    world.recipes[""].activate_throws = "boom";
    try {
        manager->load("");
        FAIL() << "no error raised";
    } catch (const std::runtime_error& e) {
        // The empty effect has nothing to fall back to, so the error leaves load() as an
        // exception. The gap in "Failed to load : boom" is the empty URL.
        EXPECT_EQ(std::string(e.what()), "At libs/effect_player/zvl/effect_player/internal/effect/effect_manager:414. "
                                         "Critical Error: Failed to activate empty effect. Reason: Failed to load : "
                                         "boom");
    }
}

TEST_F(effect_manager_test, listener_that_always_throws_ends_in_the_critical_error)
{
    struct throwing final : interfaces::effect_activated_listener {
        void on_effect_activated(const std::string&) override { throw std::runtime_error("listener"); }
    };
    // Added after the fixture's own listener, which therefore records each URL before this one
    // throws. An exception from a listener counts as a failed activation: fx_a gives way to the
    // empty effect, whose activation fails in the same way and has no fallback left.
    manager->add_effect_activated_listener(std::make_shared<throwing>());
    EXPECT_THROW(manager->load("fx_a"), std::runtime_error);
    // Told for the effect and then for the empty effect, before each failure.
    EXPECT_THAT(activated->seen, ElementsAre(path_of("fx_a"), ""));
}

TEST_F(effect_manager_test, activation_preconditions_raise_logic_errors)
{
    struct case_t {
        size fx;
        size surface;
        std::string report;
    };
    const std::string at = "At libs/effect_player/zvl/effect_player/internal/effect/effect_manager:";
    // In each case one of the two sizes is zero and the other valid, so the report shows which
    // check spoke. These are logic errors that reach the caller; no fallback is tried, as the
    // empty effect would meet the same sizes.
    for (const auto& c : std::vector<case_t>{
             {{0, 48}, {64, 48}, at + "379. Effect size invalid!: m_fx_size.width > 0 && m_fx_size.height > 0"},
             {{64, 48},
              {0, 0},
              at + "380. Surface size invalid!: m_surface_size.width > 0 && m_surface_size.height > 0"},
         }) {
        effect_manager m(events, audio, video, gyro, c.fx, mutex, interfaces::render_backend_type::opengl,
                         world.factory());
        m.set_surface_size(c.surface);
        try {
            m.load("");
            // Not FAIL, which would return from the test and skip the remaining case.
            ADD_FAILURE() << c.report;
        } catch (const std::logic_error& e) {
            EXPECT_EQ(std::string(e.what()), c.report);
        }
    }
}

TEST_F(effect_manager_test, synchronous_load_of_a_failed_scene_shows_the_empty_effect)
{
    auto url = path_of("fx_a");
    // The load ends in state 3 without throwing. The manager has to look at the state, and must
    // not activate such a context.
    world.recipes[url].state_after_load = 3;
    auto handle = manager->load("fx_a");
    EXPECT_EQ(handle->url(), "");
    EXPECT_EQ(current_url(), "");
    EXPECT_EQ(world.count("[" + url + "] activate 64x48 64x48"), 0u);
    EXPECT_THAT(activated->seen, ElementsAre(""));
}

TEST_F(effect_manager_test, failed_context_construction_falls_back_and_empty_failure_is_critical)
{
    // The count is used up by fx_a, so the empty effect that follows can be constructed. Below it
    // is set again and hits the empty effect itself, for which there is no replacement.
    world.constructions_to_fail = 1;
    auto handle = manager->load("fx_a");
    EXPECT_EQ(handle->url(), "");
    EXPECT_THAT(errors->all(), ElementsAre(std::pair<std::string, std::string>(
                                   "effect_manager", "Failed to load " + path_of("fx_a") + ": cannot construct")));

    world.constructions_to_fail = 1;
    try {
        manager->load("");
        FAIL() << "no error raised";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "At libs/effect_player/zvl/effect_player/internal/effect/effect_manager:347. "
                                         "Critical Error: Failed to create empty effect.");
    }
}

// --- Background loading ---

TEST_F(effect_manager_test, background_load_is_promoted_at_a_later_update)
{
    // Gives the manager a current effect, so that the pause and the later replacement can be seen;
    // the clear then drops its calls from the record.
    manager->load("");
    world.clear();
    auto url = path_of("fx_a");
    // The current effect is paused and the new context constructed within this call, but nothing
    // is initialised yet, hence state 0.
    auto handle = manager->load_async("fx_a");
    EXPECT_EQ(handle->state(), 0);
    EXPECT_EQ(current_url(), "");

    manager->update(false); // initialises; the load starts on the task queue
    ASSERT_TRUE(test::eventually([&] { return handle->state() == 2; }));
    EXPECT_EQ(current_url(), "");
    // A finished load waits for an update to become current. The promotion is thus made by the
    // caller of update() and not by the thread that loaded the scene.
    manager->update(false);
    EXPECT_EQ(current_url(), url);
    EXPECT_EQ(handle->url(), url);
    EXPECT_THAT(world.calls(), ElementsAre("[] pause", "[" + url + "] construct", "[" + url + "] init",
                                           "[" + url + "] load", "[" + url + "] activate 64x48 64x48"));
    EXPECT_THAT(activated->seen, ElementsAre("", url));
}

TEST_F(effect_manager_test, second_load_async_of_the_same_url_queues_nothing)
{
    // The handles are separate objects over one context: a single construct is recorded, and both
    // reach state 2 when the one load is done.
    auto first = manager->load_async("fx_a");
    auto second = manager->load_async("fx_a");
    EXPECT_NE(first, second);
    EXPECT_EQ(world.count("[" + path_of("fx_a") + "] construct"), 1u);
    EXPECT_EQ(log.count(severity_level::info, "effect_manager", "Effect already loading: " + path_of("fx_a")), 1u);
    // With true the update waits for the load and promotes it before returning, so no polling is
    // needed afterwards.
    manager->update(true);
    EXPECT_EQ(world.count("[" + path_of("fx_a") + "] load"), 1u);
    EXPECT_EQ(first->state(), 2);
    EXPECT_EQ(second->state(), 2);
}

TEST_F(effect_manager_test, replaced_queued_load_is_cancelled_before_its_scene_loads)
{
    manager->load("");
    auto a = manager->load_async("fx_a");
    auto b = manager->load_async("fx_b");
    ASSERT_TRUE(test::eventually(
        [&] { return log.count(severity_level::info, "effect_manager", "cancel loading: " + path_of("fx_a")) == 1; }));
    // The loader logs the cancel before it lets go of the effect.
    EXPECT_TRUE(test::eventually([&] { return a->state() == 3; })); // released: the handle is gone
    // The replacement goes on as usual, and fx_a has been dropped without its scene ever being
    // loaded.
    manager->update(true);
    EXPECT_EQ(current_url(), path_of("fx_b"));
    EXPECT_EQ(world.count("[" + path_of("fx_a") + "] load"), 0u);
}

TEST_F(effect_manager_test, failed_background_load_resumes_the_current_effect)
{
    manager->load("");
    // A failed background load does not lead to the empty effect being loaded, as a failed load()
    // does. The effect that was current stays and is only told to play again, which must be the
    // last call recorded.
    world.recipes[path_of("fx_a")].state_after_load = 3;
    world.clear();
    auto handle = manager->load_async("fx_a");
    manager->update(true);
    EXPECT_EQ(current_url(), "");
    EXPECT_EQ(handle->state(), 3);
    auto calls = world.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "[] play");
    EXPECT_EQ(world.count("[] pause"), 1u);
}

TEST_F(effect_manager_test, load_async_without_a_context_returns_a_gone_handle)
{
    manager->load("");
    // With no context there is nothing to wait for: the handle is gone from the start,
    // loading_context() stays null and a later update leaves the current effect alone.
    world.constructions_to_fail = 1;
    auto handle = manager->load_async("fx_a");
    EXPECT_EQ(handle->state(), 3);
    EXPECT_EQ(handle->url(), "");
    EXPECT_EQ(manager->loading_context(), nullptr);
    manager->update(false);
    EXPECT_EQ(current_url(), "");
}

TEST_F(effect_manager_test, synchronous_load_of_the_loading_url_waits_for_it)
{
    manager->load("");
    auto url = path_of("fx_a");
    world.recipes[url].hold_load = true;
    manager->load_async("fx_a");
    manager->update(false);
    // Runs on its own thread because load() must block while the background load is held. The
    // timeout below shows that it is still waiting.
    auto loaded = std::async(std::launch::async, [&] { return manager->load("fx_a")->url(); });
    EXPECT_EQ(loaded.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // The check above is an EXPECT, so this line is reached even when it fails; without the
    // release, get() would block for good.
    world.release_loads();
    EXPECT_EQ(loaded.get(), url);
    EXPECT_EQ(log.count(severity_level::warning, "effect_manager", "Effect already loading, sync until done: " + url),
              1u);
}

TEST_F(effect_manager_test, destruction_waits_for_a_running_background_load)
{
    world.recipes[path_of("fx_a")].hold_load = true;
    manager->load("");
    manager->load_async("fx_a");
    manager->update(false);
    // Waits until the load has really begun. A load still in the queue could be dropped at once,
    // and the destruction would then have nothing to wait for.
    ASSERT_TRUE(test::eventually([&] { return world.count("[" + path_of("fx_a") + "] load") == 1; }));
    auto destroyed = std::async(std::launch::async, [&] { manager.reset(); });
    EXPECT_EQ(destroyed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    world.release_loads();
    destroyed.get();
}

// A listener of a background load, on the worker that runs it, destroys
// the player and with it the manager: the destruction cannot wait for that
// load, so it detaches the load's context from the player before it
// returns.
TEST_F(effect_manager_test, destruction_from_inside_a_background_load_detaches_its_context_first)
{
    manager->load("");
    const std::string url = path_of("fx_a");
    world.clear();
    // Runs inside the load, on the worker's thread. "destroyed" is noted after the reset has
    // returned, so its place behind "detach_from_player" proves the order.
    world.on_load = [&] {
        manager.reset();
        world.note("destroyed");
    };
    manager->load_async("fx_a");
    manager->update(false);
    ASSERT_TRUE(test::eventually([&] { return world.count("destroyed") == 1; }));
    // The load's end reads the recipes: it is over before the test's world goes.
    gcd_scheduler::instance().wait_idle();
    EXPECT_THAT(world.calls(), ElementsAre("[] pause", "[" + url + "] construct", "[" + url + "] init",
                                           "[" + url + "] load", "[" + url + "] detach_from_player", "destroyed"));
}

// --- Replaced loads ---

// The contexts of this test's world still alive.
std::size_t alive(const test::fake_world& world)
{
    // The world keeps weak pointers to the contexts it made, so counting them does not keep any
    // alive.
    std::size_t n = 0;
    for (const auto& made : world.made)
        n += !made.expired();
    return n;
}

TEST_F(effect_manager_test, a_load_replaced_before_its_task_started_is_let_go_by_the_replacing_call)
{
    manager->load("");
    ASSERT_EQ(alive(world), 1u);
    for (const char* name : {"fx_a", "fx_b", "fx_a", "fx_b"})
        manager->load_async(name);
    // The empty effect and the newest load: each replaced one went with
    // the call that replaced it, none waits in the queue.
    EXPECT_EQ(alive(world), 2u);
    // Four loads are queued with no update between them, so none has started. Three are replaced,
    // fx_a twice and fx_b once; the last fx_b remains.
    EXPECT_EQ(log.count(severity_level::info, "effect_manager", "cancel loading: " + path_of("fx_a")), 2u);
    EXPECT_EQ(log.count(severity_level::info, "effect_manager", "cancel loading: " + path_of("fx_b")), 1u);
    manager->update(true);
    EXPECT_EQ(current_url(), path_of("fx_b"));
    EXPECT_EQ(world.count("[" + path_of("fx_a") + "] load"), 0u);
    EXPECT_EQ(world.count("[" + path_of("fx_b") + "] load"), 1u);
}

// Each load is started by an update and held before its steps; then the
// next one replaces it. A replaced load takes no step after its hold, its
// context goes when its task ends, and nobody hears of it.
TEST_F(effect_manager_test, replaced_running_loads_take_no_further_step_and_leave_nothing)
{
    constexpr int steps = 4;
    for (const char* name : {"fx_a", "fx_b"}) {
        world.recipes[path_of(name)].hold_load = true;
        // Four steps per load give a replaced one several chances to go on wrongly after its hold.
        world.recipes[path_of(name)].steps = steps;
    }
    manager->load("");
    const std::vector<const char*> carousel = {"fx_a", "fx_b", "fx_a", "fx_b", "fx_a"};
    std::vector<std::shared_ptr<interfaces::effect>> handles;
    for (const char* name : carousel) {
        handles.push_back(manager->load_async(name));
        manager->update(false); // initialised: its task is queued
    }
    // Nothing has taken a step: every started load waits in its hold.
    EXPECT_EQ(world.units_held.load(), 0);
    // Released only now, when the first four loads have been replaced. Each then wakes up already
    // cancelled, and just the fifth may go on.
    world.release_loads();
    manager->update(true);
    gcd_scheduler::instance().wait_idle();

    EXPECT_EQ(current_url(), path_of("fx_a"));
    // One load's worth: 4 steps in all, where five loads running to their end would have taken 20.
    EXPECT_EQ(world.steps_taken.load(), steps);
    EXPECT_EQ(world.units_held.load(), steps);
    EXPECT_EQ(world.loads_running.load(), 0);
    // The empty effect went with the promotion: only the newest is left.
    EXPECT_EQ(alive(world), 1u);
    for (std::size_t i = 0; i + 1 < handles.size(); ++i)
        EXPECT_EQ(handles[i]->state(), 3) << i;
    EXPECT_EQ(handles.back()->state(), 2);
    EXPECT_TRUE(errors->all().empty());
    EXPECT_THAT(activated->seen, ElementsAre("", path_of("fx_a")));
}

TEST_F(effect_manager_test, metal_without_a_render_surface_makes_no_effect)
{
    effect_manager metal(events, audio, video, gyro, size{64, 48}, mutex, interfaces::render_backend_type::metal,
                         world.factory());
    metal.set_surface_size({64, 48});
    // Each way in answers a missing surface in its own manner: create() returns null, load_async()
    // a handle that is gone, and load() throws, since it cannot even make the empty effect.
    EXPECT_EQ(metal.create("fx_a"), nullptr);
    EXPECT_EQ(metal.load_async("fx_a")->state(), 3);
    EXPECT_THROW(metal.load(""), std::logic_error);
    EXPECT_EQ(world.count("[] construct"), 0u);
    EXPECT_EQ(log.count(severity_level::error, "effect_manager", "No surface, failed to create effect: fx_a"), 1u);
    // This message holds the resolved path, while the one from create() holds the name as it was
    // given.
    EXPECT_EQ(
        log.count(severity_level::error, "effect_manager", "No surface, failed to load effect: " + path_of("fx_a")),
        1u);

    int handles[3];
    // Any three addresses will do for the fake contexts. The same manager can load once they are
    // set, so the earlier refusals left no lasting failure.
    metal.set_render_surface(&handles[0], &handles[1], &handles[2]);
    EXPECT_EQ(metal.load("")->state(), 2);
}

// --- Unload, reload, surface ---

TEST_F(effect_manager_test, unloading_the_current_effect_loads_the_empty_effect_at_once)
{
    auto handle = manager->load("fx_a");
    // The empty effect takes the place within this call, without an update. The handle passed in
    // goes empty, as its context has been released.
    manager->unload(handle);
    EXPECT_EQ(current_url(), "");
    EXPECT_EQ(handle->url(), "");
    EXPECT_THAT(activated->seen, ElementsAre(path_of("fx_a"), ""));
}

TEST_F(effect_manager_test, a_running_effect_that_fails_gives_way_to_the_empty_effect_at_the_next_update)
{
    world.recipes[path_of("fx_a")].fails_when_running = true;
    auto handle = manager->load("fx_a");
    EXPECT_EQ(current_url(), path_of("fx_a"));
    // Loading and activation both went well; the failure of the running effect is noticed here, by
    // the update.
    manager->update(false);
    EXPECT_EQ(current_url(), "");
    EXPECT_EQ(handle->url(), "");
    EXPECT_THAT(activated->seen, ElementsAre(path_of("fx_a"), ""));
    manager->update(false);
    // The second update finds a healthy empty effect and must not build another one.
    EXPECT_EQ(world.count("[] construct"), 1u);
}

TEST_F(effect_manager_test, unloading_the_loading_effect_resumes_the_current_one)
{
    manager->load("");
    auto loading = manager->load_async("fx_a");
    // Drops the pause that load_async() caused, leaving the play that undoes it as the single call
    // recorded.
    world.clear();
    manager->unload(loading);
    EXPECT_EQ(loading->state(), 3);
    EXPECT_EQ(manager->loading_context(), nullptr);
    EXPECT_EQ(current_url(), "");
    EXPECT_THAT(world.calls(), ElementsAre("[] play"));
}

TEST_F(effect_manager_test, reload_config_applies_in_place_or_reloads_in_the_background)
{
    // Refused both with no effect at all and, two lines down, with the empty effect; together
    // these give the two log entries.
    EXPECT_EQ(manager->reload_config("same"), nullptr);
    manager->load("");
    EXPECT_EQ(manager->reload_config("same"), nullptr);
    EXPECT_EQ(log.count(severity_level::error, "effect_manager",
                        "`reload_config` expects that effect is present. Load one before calling this method."),
              2u);

    manager->load("fx_a");
    auto url = path_of("fx_a");
    // The fake context takes "same" in place and turns "other" down, which selects between the two
    // paths of reload_config.
    auto in_place = manager->reload_config("same");
    ASSERT_NE(in_place, nullptr);
    EXPECT_TRUE(in_place->applied_in_place());
    EXPECT_EQ(in_place->get_effect()->url(), url);
    EXPECT_EQ(world.count("[" + url + "] apply_config same"), 1u);

    auto reloaded = manager->reload_config("other");
    ASSERT_NE(reloaded, nullptr);
    EXPECT_FALSE(reloaded->applied_in_place());
    manager->update(true);
    EXPECT_EQ(world.count("[" + url + "] load other"), 1u);
    EXPECT_EQ(reloaded->get_effect()->state(), 2);
    // The reload went through a new context: the current one is the last the world made, though
    // the URL is unchanged.
    EXPECT_EQ(manager->current_context().get(), world.made.back().lock().get());
}

TEST_F(effect_manager_test, surface_destruction_tells_the_effect_and_drops_everything)
{
    manager->load("");
    manager->load_async("fx_a");
    // Both the current and the loading effect are dropped, and no empty effect is put in their
    // place until the next update.
    manager->surface_destroyed();
    EXPECT_EQ(world.count("[] surface_destroyed"), 1u);
    EXPECT_EQ(manager->current_context(), nullptr);
    EXPECT_EQ(manager->loading_context(), nullptr);
    EXPECT_EQ(log.count(severity_level::info, "effect_manager",
                        "Current effect was destroyed because of rendering surface being destroyed too."),
              1u);
    // The next update starts over with the empty effect.
    manager->update(false);
    EXPECT_EQ(current_url(), "");
}

// --- Handles ---

TEST_F(effect_manager_test, handles_observe_without_owning)
{
    // Before any load there is still a handle to call, one that answers with state 3 and an empty
    // URL instead of a null pointer.
    auto nothing = manager->current();
    EXPECT_EQ(nothing->state(), 3);
    EXPECT_EQ(nothing->url(), "");

    manager->load("fx_a");
    auto first = manager->current();
    auto second = manager->current();
    EXPECT_NE(first, second);
    EXPECT_EQ(first->url(), path_of("fx_a"));
    EXPECT_EQ(second->eval_js_sync("1"), "sync 1");

    auto callback = std::make_shared<result_calls>();
    first->eval_js("x", callback);
    EXPECT_THAT(callback->seen, ElementsAre("result of x"));

    // Unloading through one handle empties the other too, since both watch the same context. Calls
    // on a gone handle give empty results, and the callback below is not called at all.
    manager->unload(first);
    EXPECT_EQ(second->url(), "");
    EXPECT_EQ(second->state(), 3);
    EXPECT_EQ(second->eval_js_sync("1"), "");
    EXPECT_EQ(second->native_device(), nullptr);
    second->eval_js("y", callback);
    EXPECT_THAT(callback->seen, ElementsAre("result of x"));
}

// --- Settings and events ---

TEST_F(effect_manager_test, sizes_and_volume_reach_the_current_effect_only_when_they_change)
{
    EXPECT_EQ(manager->effect_volume(), 1.0f);
    manager->load("");
    world.clear();
    // Equal to the size the manager was built with, so nothing is passed on; 32x16 is the first
    // real change.
    manager->set_effect_size(64, 48);
    manager->set_effect_size(32, 16);
    manager->set_effect_volume(0.0f);
    EXPECT_EQ(manager->effect_volume(), 0.0f);
    EXPECT_EQ(manager->effect_size(), (size{32, 16}));
    EXPECT_THAT(world.calls(), ElementsAre("[] set_effect_size 32x16", "[] set_volume 0.000000"));
}

TEST_F(effect_manager_test, input_events_reach_the_current_effect_or_are_dropped)
{
    // Published while there is no effect: it must neither crash nor be kept for the effect loaded
    // next.
    events.publish(std::make_shared<touch_event>(touch_event::began, touches_t{}));
    manager->load("");
    world.clear();
    events.publish(std::make_shared<touch_event>(touch_event::began, touches_t{}));
    events.publish(std::make_shared<gesture_event>(gesture_event::scale, 2.0f));
    events.publish(std::make_shared<action_key_event>(action_key_event::key_down, 4));
    EXPECT_THAT(world.calls(), ElementsAre("[] touch", "[] gesture", "[] key"));
}

TEST_F(effect_manager_test, effect_events_and_feature_parameters_reach_their_listeners)
{
    struct event_calls final : interfaces::effect_event_listener {
        void on_effect_event(const std::string& name, const std::unordered_map<std::string, std::string>& p) override
        {
            // at() throws when "k" is missing, so the parameters have to arrive together with the
            // name.
            seen.push_back(name + "=" + p.at("k"));
        }
        std::vector<std::string> seen;
    };
    auto listener = std::make_shared<event_calls>();
    manager->add_effect_event_listener(listener);
    // A listener added twice is told twice. Removing it takes away one registration, so "e" is
    // heard two times and "f" once.
    manager->add_effect_event_listener(listener);
    events.publish(std::make_shared<effect_event>("e", std::unordered_map<std::string, std::string>{{"k", "v"}}));
    manager->remove_effect_event_listener(listener);
    events.publish(std::make_shared<effect_event>("f", std::unordered_map<std::string, std::string>{{"k", "w"}}));
    EXPECT_THAT(listener->seen, ElementsAre("e=v", "e=v", "f=w"));

    // Starts at 0 and takes the size of the published map, so 1 shows that the listener was called
    // and got the single entry.
    std::size_t received = 0;
    auto params = std::make_shared<feature_params_listener>(
        feature_params_listener{[&](const feature_parameter_map& p) { received = p.size(); }});
    manager->add_feature_params_listener(params);
    feature_parameter_map published{{interfaces::feature_id::zor, {}}};
    events.publish(std::make_shared<feature_params_event>(published));
    EXPECT_EQ(received, 1u);
}

} // namespace
} // namespace zvl
