// What hosts do from listeners besides the activation listener's own
// player calls: an error listener that loads the fallback effect, or
// pauses, stops or changes the frame processor, from inside the load that
// failed; and one player's activation listener that calls another player.
// With the process-wide queue held to one or two workers (see
// cpu_count.c).
#include "queue_workers_fixture.hpp"

#include "zvl/c_interface/internal/player_handles.hpp"

#include <zvl/interfaces/effect_manager.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zvl::test::queue_workers_support;

// An effect whose configuration is not JSON: its scene load fails and
// tells the error listeners.
fs::path broken_effect(const fs::path& folder)
{
    const fs::path path = folder / "broken_effect";
    fs::create_directories(path);
    std::ofstream(path / "config.json") << "{ this is not JSON";
    return path;
}

std::string current_url(zvl_effect_player* of) { return of->player->effect_manager()->current()->url(); }

// How the host loads the broken effect.
enum class broken_load {
    // In the background while nothing is shown: the next draw waits for
    // the load, whether a worker or the draw itself runs it.
    awaited_by_the_first_draw,
    // In the background, then again by URL on the host thread, which runs
    // the background load in place or waits for it.
    in_background_then_at_once,
    // On the host thread.
    at_once,
};

// What the error listener does, once, at the broken effect's report.
enum class error_reaction { load_fallback_in_background, load_fallback_at_once, pause, stop, set_frame_processor };

struct error_case {
    const char* name;
    broken_load load;
    error_reaction what;
};

void PrintTo(const error_case& c, std::ostream* os) { *os << c.name; }

struct error_listener_state {
    zvl_effect_player* player = nullptr;
    zvl_effect_manager* em = nullptr;
    zvl_frame_processor* processor = nullptr;
    error_reaction what = error_reaction::pause;
    std::mutex mutex;
    int calls = 0;
    int pushes = 0;
    bool returned = false;
    bool got_effect = false;
    std::string error;
};

void react_to_error(const char*, const char*, void* user_data)
{
    auto* r = static_cast<error_listener_state*>(user_data);
    {
        std::lock_guard lock(r->mutex);
        if (r->calls++ != 0)
            return;
    }
    c_error error;
    bool got_effect = false;
    switch (r->what) {
    case error_reaction::load_fallback_in_background:
        got_effect = zvl_effect_manager_load_effect_async(r->em, k_effect.c_str(), &error) != nullptr;
        break;
    case error_reaction::load_fallback_at_once:
        got_effect = zvl_effect_manager_load_effect(r->em, k_effect.c_str(), &error) != nullptr;
        break;
    case error_reaction::pause:
    case error_reaction::stop:
    case error_reaction::set_frame_processor:
        // A frame whose chain gives the pending activation notice, which
        // takes the player mutex that the failing load holds.
        push_picture(r->player);
        ++r->pushes;
        call_player(r->player,
                    r->what == error_reaction::pause  ? player_call::pause
                    : r->what == error_reaction::stop ? player_call::stop
                                                      : player_call::set_frame_processor,
                    r->processor, error);
        break;
    }
    std::lock_guard lock(r->mutex);
    r->returned = true;
    r->got_effect = got_effect;
    if (error.error != nullptr)
        r->error = error.message();
}

// Listening makes the chain's activation notice take the player mutex. A
// notice already under way may still call after the removal: the listener
// touches nothing.
void ignore_activation(const char*, void*) {}

class error_listener_calls : public queue_workers, public ::testing::WithParamInterface<error_case> {};

// The listener's call returns and takes effect, the host's load returns,
// and the player goes on drawing what the camera pushes.
TEST_P(error_listener_calls, a_call_from_the_error_listener_of_a_failing_load_returns_and_takes_effect)
{
    const error_case& c = GetParam();
    const bool loads_fallback = c.what == error_reaction::load_fallback_in_background ||
                                c.what == error_reaction::load_fallback_at_once;
    error_listener_state r;
    r.player = player;
    r.em = em;
    r.what = c.what;
    c_error error;
    r.processor = realtime_processor();
    ASSERT_NE(r.processor, nullptr);
    const std::uint64_t activation_id =
        zvl_effect_player_add_effect_activation_completion_listener(player, ignore_activation, nullptr, &error);
    if (!loads_fallback) {
        // An effect is shown whose activation notice is still to come.
        ASSERT_NE(zvl_effect_manager_load_effect(em, k_effect.c_str(), &error), nullptr) << error.message();
    }
    const std::uint64_t error_id = zvl_effect_manager_add_error_listener(em, react_to_error, &r, &error);
    ASSERT_EQ(error.error, nullptr) << error.message();

    const fs::path broken = broken_effect(copies.path());
    switch (c.load) {
    case broken_load::awaited_by_the_first_draw:
        load_async(broken);
        draw();
        break;
    case broken_load::in_background_then_at_once:
        load_async(broken);
        EXPECT_NE(zvl_effect_manager_load_effect(em, broken.c_str(), &error), nullptr);
        break;
    case broken_load::at_once:
        EXPECT_NE(zvl_effect_manager_load_effect(em, broken.c_str(), &error), nullptr);
        break;
    }
    EXPECT_EQ(error.error, nullptr) << error.message();
    {
        std::lock_guard lock(r.mutex);
        EXPECT_EQ(r.calls, 1);
        EXPECT_TRUE(r.returned);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.got_effect, loads_fallback);
    }
    switch (c.what) {
    case error_reaction::load_fallback_in_background:
    case error_reaction::load_fallback_at_once:
        EXPECT_EQ(current_url(player), (k_effect / "").string());
        break;
    case error_reaction::pause:
        EXPECT_EQ(player->player->get_playback_state(), playback_state::paused);
        EXPECT_EQ(current_url(player), "");
        break;
    case error_reaction::stop:
        EXPECT_EQ(player->player->get_playback_state(), playback_state::stopped);
        EXPECT_EQ(current_url(player), "");
        break;
    case error_reaction::set_frame_processor: {
        EXPECT_EQ(player->player->get_playback_state(), playback_state::active);
        zvl_frame_processor* attached = zvl_effect_player_frame_processor(player, &error);
        ASSERT_NE(attached, nullptr);
        EXPECT_EQ(attached->processor, r.processor->processor);
        zvl_frame_processor_destroy(attached);
        EXPECT_EQ(current_url(player), "");
        break;
    }
    }
    zvl_effect_player_playback_play(player, &error);
    const std::int64_t number = push(player) + r.pushes;
    EXPECT_EQ(draw(), number);
    zvl_effect_manager_remove_error_listener(em, error_id, nullptr);
    zvl_effect_player_remove_effect_activation_completion_listener(player, activation_id, nullptr);
    zvl_frame_processor_destroy(r.processor);
}

INSTANTIATE_TEST_SUITE_P(
    reactions, error_listener_calls,
    ::testing::Values(
        error_case{"fallback_in_background_while_the_first_draw_waits", broken_load::awaited_by_the_first_draw,
                   error_reaction::load_fallback_in_background},
        error_case{"fallback_at_once_while_the_first_draw_waits", broken_load::awaited_by_the_first_draw,
                   error_reaction::load_fallback_at_once},
        error_case{"fallback_in_background_from_a_load_run_in_place", broken_load::in_background_then_at_once,
                   error_reaction::load_fallback_in_background},
        error_case{"fallback_at_once_from_a_load_run_in_place", broken_load::in_background_then_at_once,
                   error_reaction::load_fallback_at_once},
        error_case{"fallback_at_once_from_a_synchronous_load", broken_load::at_once,
                   error_reaction::load_fallback_at_once},
        error_case{"pause_from_a_synchronous_load", broken_load::at_once, error_reaction::pause},
        error_case{"stop_from_a_synchronous_load", broken_load::at_once, error_reaction::stop},
        error_case{"set_frame_processor_from_a_synchronous_load", broken_load::at_once,
                   error_reaction::set_frame_processor}),
    [](const auto& info) { return std::string(info.param.name); });

// A background fallback asked for inside a synchronous load comes after
// it: the failed load shows the empty effect, and the fallback replaces it
// once loaded.
TEST_F(queue_workers, a_fallback_loaded_in_background_from_a_synchronous_load_replaces_the_empty_effect)
{
    error_listener_state r;
    r.em = em;
    r.what = error_reaction::load_fallback_in_background;
    c_error error;
    const std::uint64_t id = zvl_effect_manager_add_error_listener(em, react_to_error, &r, &error);
    const fs::path broken = broken_effect(copies.path());
    EXPECT_NE(zvl_effect_manager_load_effect(em, broken.c_str(), &error), nullptr);
    ASSERT_EQ(error.error, nullptr) << error.message();
    EXPECT_EQ(current_url(player), "");
    {
        std::lock_guard lock(r.mutex);
        EXPECT_EQ(r.calls, 1);
        EXPECT_TRUE(r.got_effect);
    }
    // Loading the same effect by URL waits for the background load.
    EXPECT_NE(zvl_effect_manager_load_effect(em, k_effect.c_str(), &error), nullptr);
    EXPECT_EQ(current_url(player), (k_effect / "").string());
    zvl_effect_manager_remove_error_listener(em, id, nullptr);
}

// An error listener on a queue worker that loads its fallback after the
// render thread has drawn once since the failure was reported.
struct fallback_after_a_draw {
    zvl_effect_manager* em = nullptr;
    fs::path fallback;
    std::mutex mutex;
    std::condition_variable changed;
    bool reported = false;
    bool drawn = false;
    bool returned = false;
    bool got_effect = false;
};

void load_fallback_after_a_draw(const char*, const char*, void* user_data)
{
    auto* r = static_cast<fallback_after_a_draw*>(user_data);
    {
        std::unique_lock lock(r->mutex);
        r->reported = true;
        r->changed.notify_all();
        // The draw is given time to get as far as it can; it must not wait
        // for this listener, whether or not it has returned.
        r->changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return r->drawn; });
    }
    c_error error;
    const bool got_effect = zvl_effect_manager_load_effect_async(r->em, r->fallback.c_str(), &error) != nullptr;
    std::lock_guard lock(r->mutex);
    r->got_effect = got_effect && error.error == nullptr;
    r->returned = true;
    r->changed.notify_all();
}

// A draw while a background load's error listener runs reads the failed
// load without waiting for the listener, which takes the player mutex to
// load the fallback; the fallback then replaces the effect shown.
TEST_F(queue_workers, a_draw_beside_the_error_listener_of_a_background_load_does_not_wait_for_it)
{
    c_error error;
    ASSERT_NE(zvl_effect_manager_load_effect(em, k_effect.c_str(), &error), nullptr) << error.message();
    fallback_after_a_draw r;
    r.em = em;
    r.fallback = copy_of_effect();
    const std::uint64_t id = zvl_effect_manager_add_error_listener(em, load_fallback_after_a_draw, &r, &error);
    load_async(broken_effect(copies.path()));
    // The first draw starts the load on a worker.
    draw();
    {
        std::unique_lock lock(r.mutex);
        ASSERT_TRUE(r.changed.wait_for(lock, k_hang, [&] { return r.reported; })) << "the load did not fail";
    }
    draw();
    {
        std::unique_lock lock(r.mutex);
        r.drawn = true;
        r.changed.notify_all();
        ASSERT_TRUE(r.changed.wait_for(lock, k_hang, [&] { return r.returned; })) << "the listener did not return";
        EXPECT_TRUE(r.got_effect);
    }
    // The fallback loads in the background; a load of it by URL waits.
    EXPECT_NE(zvl_effect_manager_load_effect(em, r.fallback.c_str(), &error), nullptr);
    EXPECT_EQ(current_url(player), (r.fallback / "").string());
    const std::int64_t number = push(player);
    EXPECT_EQ(draw(), number);
    zvl_effect_manager_remove_error_listener(em, id, nullptr);
}

// An error listener that goes on until the player's destroy has begun and
// then as long as the destroy would take to return without waiting for it.
struct outliving_listener {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    std::string message;
    bool destroy_started = false;
    bool destroy_returned = false;
    bool finished = false;
    bool saw_the_destroy_return = false;
};

void outlive_the_destroy(const char*, const char* message, void* user_data)
{
    auto* r = static_cast<outliving_listener*>(user_data);
    std::unique_lock lock(r->mutex);
    if (r->calls++ != 0)
        return;
    r->message = message;
    r->changed.notify_all();
    if (r->changed.wait_for(lock, k_hang, [&] { return r->destroy_started; }))
        r->changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return r->destroy_returned; });
    r->saw_the_destroy_return = r->destroy_returned;
    r->finished = true;
    r->changed.notify_all();
}

// A draw drops a background load that failed while its error listener
// still runs on a worker: the player's destroy waits for that listener and
// for the load's context, which goes before the player's tracks do.
TEST_F(queue_workers, destroy_waits_for_the_error_listener_of_a_load_a_draw_dropped)
{
    zvl_effect_player* audible = make_player(k_size, k_size, true, false);
    ASSERT_NE(audible, nullptr);
    c_error error;
    zvl_effect_player_set_render_consistency_mode(audible, 2, &error);
    zvl_effect_manager* audible_em = zvl_effect_player_get_effect_manager(audible, &error);
    ASSERT_NE(audible_em, nullptr) << error.message();
    ASSERT_NE(zvl_effect_manager_load_effect(audible_em, k_effect.c_str(), &error), nullptr) << error.message();
    outliving_listener r;
    zvl_effect_manager_add_error_listener(audible_em, outlive_the_destroy, &r, &error);
    EXPECT_NE(zvl_effect_manager_load_effect_async(audible_em, effect_failing_after_its_tracks(copies.path()).c_str(),
                                                   &error),
              nullptr);
    ASSERT_EQ(error.error, nullptr) << error.message();
    auto draw_audible = [&] {
        host->bind_draw();
        zvl_effect_player_draw(audible, &error);
        EXPECT_EQ(error.error, nullptr) << error.message();
    };
    // The first draw starts the load on a worker; the one after the report
    // finds it failed and forgets it.
    draw_audible();
    {
        std::unique_lock lock(r.mutex);
        ASSERT_TRUE(r.changed.wait_for(lock, k_hang, [&] { return r.calls > 0; })) << "the load did not fail";
    }
    draw_audible();
    {
        std::lock_guard lock(r.mutex);
        EXPECT_FALSE(r.finished);
        r.destroy_started = true;
        r.changed.notify_all();
    }
    zvl_effect_player_surface_destroyed(audible, &error);
    zvl_effect_player_destroy(audible);
    std::lock_guard lock(r.mutex);
    r.destroy_returned = true;
    r.changed.notify_all();
    EXPECT_TRUE(r.finished);
    EXPECT_FALSE(r.saw_the_destroy_return);
    EXPECT_EQ(r.calls, 1);
    EXPECT_NE(r.message.find("Invalid media type: Audio"), std::string::npos) << r.message;
}

struct other_case {
    const char* name;
    // What player A's activation listener does to player B.
    player_call what;
    playback_state expected;
};

void PrintTo(const other_case& c, std::ostream* os) { *os << c.name; }

struct other_player_reaction {
    zvl_effect_player* other = nullptr;
    zvl_frame_processor* processor = nullptr;
    player_call what = player_call::pause;
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    bool returned = false;
    std::string error;
};

void call_the_other_player(const char*, void* user_data)
{
    auto* r = static_cast<other_player_reaction*>(user_data);
    {
        std::lock_guard lock(r->mutex);
        if (r->calls++ != 0)
            return;
    }
    // B's camera pushes a frame: its chain is queued behind this one, which
    // holds a worker (the only one, in the one-worker program).
    std::thread([other = r->other] { push_picture(other); }).join();
    c_error error;
    call_player(r->other, r->what, r->processor, error);
    std::lock_guard lock(r->mutex);
    r->returned = true;
    if (error.error != nullptr)
        r->error = error.message();
    r->changed.notify_all();
}

class calls_on_another_player : public queue_workers, public ::testing::WithParamInterface<other_case> {};

TEST_P(calls_on_another_player, a_call_from_one_players_activation_listener_on_another_player_returns)
{
    const other_case& c = GetParam();
    zvl_effect_player* other = make_player(k_size, k_size);
    ASSERT_NE(other, nullptr);
    c_error error;
    zvl_effect_manager* other_em = zvl_effect_player_get_effect_manager(other, &error);
    ASSERT_NE(zvl_effect_manager_load_effect(other_em, k_effect.c_str(), &error), nullptr) << error.message();
    other_player_reaction r;
    r.other = other;
    r.what = c.what;
    r.processor = realtime_processor();
    ASSERT_NE(r.processor, nullptr);
    const std::uint64_t id =
        zvl_effect_player_add_effect_activation_completion_listener(player, call_the_other_player, &r, &error);
    ASSERT_NE(zvl_effect_manager_load_effect(em, k_effect.c_str(), &error), nullptr) << error.message();

    std::atomic<bool> done{false};
    std::thread camera([&] {
        while (!done.load())
            push(player);
    });
    {
        std::unique_lock lock(r.mutex);
        const bool returned = r.changed.wait_for(lock, k_hang, [&] { return r.returned; });
        done = true;
        lock.unlock();
        camera.join();
        ASSERT_TRUE(returned) << "the call on the other player did not return";
    }
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(other->player->get_playback_state(), c.expected);
    if (c.what == player_call::set_frame_processor) {
        zvl_frame_processor* attached = zvl_effect_player_frame_processor(other, &error);
        ASSERT_NE(attached, nullptr);
        EXPECT_EQ(attached->processor, r.processor->processor);
        zvl_frame_processor_destroy(attached);
    }
    // Both players go on.
    const std::int64_t number = push(player);
    EXPECT_EQ(draw(), number);
    zvl_effect_player_remove_effect_activation_completion_listener(player, id, nullptr);
    zvl_effect_player_surface_destroyed(other, &error);
    zvl_effect_player_destroy(other);
    zvl_frame_processor_destroy(r.processor);
}

INSTANTIATE_TEST_SUITE_P(
    reactions, calls_on_another_player,
    ::testing::Values(other_case{"pause", player_call::pause, playback_state::paused},
                      other_case{"stop", player_call::stop, playback_state::stopped},
                      other_case{"set_frame_processor", player_call::set_frame_processor, playback_state::active}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
