// Hosts that switch effects, load them in the background, react from
// listeners and pause while a camera thread pushes, with the process-wide
// task queue held to the worker count this program is built for (one or
// two; see cpu_count.c): loads, decodes, recognition and teardown must all
// go on however few workers there are.
#include "queue_workers_fixture.hpp"

#include "zvl/c_interface/internal/player_handles.hpp"

#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zvl::test::queue_workers_support;

TEST_F(queue_workers, the_process_wide_queue_has_the_forced_worker_count)
{
    EXPECT_EQ(std::thread::hardware_concurrency(), unsigned{ZVL_TEST_CPU_COUNT});
}

// Each load replaces the one before while it may still be reading and
// decoding; every draw returns, both pushed frames are drawn, and the
// surface and the player go without waiting for ever.
TEST_F(queue_workers, a_carousel_of_background_loads_draws_every_frame_and_tears_down)
{
    zvl::test::log_recorder log(severity_level::error);
    const fs::path folders[] = {k_effect, copy_of_effect()};
    constexpr int loads = 24;
    for (int i = 0; i < loads; ++i) {
        load_async(folders[i % 2]);
        draw();
    }
    for (int frame = 0; frame < 2; ++frame) {
        const std::int64_t number = push(player);
        EXPECT_EQ(draw(), number);
    }
    EXPECT_EQ(draws, loads + 2);
    c_error error;
    zvl_effect_player_surface_destroyed(player, &error);
    EXPECT_EQ(error.error, nullptr) << error.message();
    zvl_effect_player_destroy(player);
    player = nullptr;
    EXPECT_EQ(error_lines(log), std::vector<std::string>{});
}

// A load still reading or decoding when its successor starts, and that
// one replaced by a load on the render thread, which waits for the
// background load to stop.
TEST_F(queue_workers, a_replaced_load_still_decoding_lets_the_next_loads_finish)
{
    const fs::path second = copy_of_effect();
    load_async(k_effect);
    draw();
    load_async(second);
    draw();
    c_error error;
    zvl_effect* effect = zvl_effect_manager_load_effect(em, k_effect.c_str(), &error);
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(error.error, nullptr) << error.message();
    char* url = zvl_effect_get_url(effect, &error);
    ASSERT_NE(url, nullptr);
    EXPECT_NE(std::string(url).find("e2e_effect"), std::string::npos) << url;
    zvl_memory_free(url);
    const std::int64_t number = push(player);
    EXPECT_EQ(draw(), number);
}

struct listener_case {
    const char* name;
    // What the listener does when the effect has become active, from
    // inside the recognizer's processing.
    player_call what;
    playback_state expected;
    // The realtime processor mode attached before the effect loads, or -1
    // for the player's own processor.
    int first_mode = -1;
    // Whether a host thread sets a processor of its own while the listener
    // runs, before the listener makes its call.
    bool host_too = false;
    // Whether the camera pushes through the first processor rather than
    // the player.
    bool through_processor = false;
};

void PrintTo(const listener_case& c, std::ostream* os) { *os << c.name; }

struct activation_reaction {
    zvl_effect_player* player = nullptr;
    player_call what = player_call::pause;
    zvl_frame_processor* processor = nullptr;
    bool host_too = false;
    std::mutex mutex;
    std::condition_variable changed;
    bool host_returned = false;
    int calls = 0;
    int returned = 0;
    std::string error;
};

void react_to_activation(const char*, void* user_data)
{
    auto* r = static_cast<activation_reaction*>(user_data);
    {
        std::unique_lock lock(r->mutex);
        ++r->calls;
        r->changed.notify_all();
        // The host's call is given time to get as far as it can; it must
        // not keep this one waiting, whether or not it has returned.
        if (r->host_too)
            r->changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return r->host_returned; });
    }
    c_error error;
    call_player(r->player, r->what, r->processor, error);
    std::lock_guard lock(r->mutex);
    ++r->returned;
    if (error.error != nullptr)
        r->error = error.message();
    r->changed.notify_all();
}

class listener_calls : public queue_workers, public ::testing::WithParamInterface<listener_case> {};

// The call returns inside the listener and takes effect; drawing, pushing
// and teardown go on.
TEST_P(listener_calls, a_player_call_from_the_activation_listener_returns_and_takes_effect)
{
    const listener_case& c = GetParam();
    activation_reaction r;
    r.player = player;
    r.what = c.what;
    r.host_too = c.host_too;
    c_error error;
    zvl_processor_configuration* configuration = zvl_processor_configuration_create(&error);
    r.processor = zvl_frame_processor_create_realtime_processor(2, configuration, &error);
    zvl_frame_processor* host_processor = zvl_frame_processor_create_realtime_processor(2, configuration, &error);
    zvl_frame_processor* first = nullptr;
    if (c.first_mode >= 0) {
        first = zvl_frame_processor_create_realtime_processor(c.first_mode, configuration, &error);
        zvl_effect_player_set_frame_processor(player, first, &error);
    }
    zvl_processor_configuration_destroy(configuration);
    ASSERT_NE(r.processor, nullptr) << error.message();
    ASSERT_NE(host_processor, nullptr) << error.message();
    ASSERT_EQ(error.error, nullptr) << error.message();
    const std::uint64_t id =
        zvl_effect_player_add_effect_activation_completion_listener(player, react_to_activation, &r, &error);
    ASSERT_EQ(error.error, nullptr) << error.message();
    ASSERT_NE(zvl_effect_manager_load_effect(em, k_effect.c_str(), &error), nullptr) << error.message();

    // The camera goes on until the listener has returned.
    std::atomic<bool> done{false};
    std::thread camera([&] {
        while (!done.load()) {
            if (c.through_processor)
                push_through(first);
            else
                push(player);
        }
    });
    // The host's call starts while the listener runs; it cannot end before
    // the listener's chain has, so the host's processor is the one left.
    std::thread host([&] {
        if (!c.host_too)
            return;
        {
            std::unique_lock lock(r.mutex);
            if (!r.changed.wait_for(lock, k_hang, [&] { return r.calls > 0; }))
                return;
        }
        c_error host_error;
        zvl_effect_player_set_frame_processor(player, host_processor, &host_error);
        EXPECT_EQ(host_error.error, nullptr) << host_error.message();
        std::lock_guard lock(r.mutex);
        r.host_returned = true;
        r.changed.notify_all();
    });
    {
        std::unique_lock lock(r.mutex);
        const bool returned =
            r.changed.wait_for(lock, k_hang, [&] { return r.returned > 0 && (!c.host_too || r.host_returned); });
        done = true;
        lock.unlock();
        camera.join();
        host.join();
        ASSERT_TRUE(returned) << "the listener's or the host's call did not return";
    }
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(player->player->get_playback_state(), c.expected);
    if (c.what == player_call::set_frame_processor) {
        zvl_frame_processor* attached = zvl_effect_player_frame_processor(player, &error);
        ASSERT_NE(attached, nullptr);
        EXPECT_EQ(attached->processor, (c.host_too ? host_processor : r.processor)->processor);
        zvl_frame_processor_destroy(attached);
    }
    const std::int64_t number = push(player);
    const std::int64_t drawn = draw();
    if (c.expected == playback_state::active) {
        EXPECT_EQ(drawn, number);
    }
    zvl_effect_player_remove_effect_activation_completion_listener(player, id, nullptr);
    zvl_frame_processor_destroy(r.processor);
    zvl_frame_processor_destroy(host_processor);
    if (first)
        zvl_frame_processor_destroy(first);
}

INSTANTIATE_TEST_SUITE_P(
    reactions, listener_calls,
    ::testing::Values(listener_case{"pause", player_call::pause, playback_state::paused},
                      listener_case{"stop", player_call::stop, playback_state::stopped},
                      listener_case{"set_frame_processor", player_call::set_frame_processor, playback_state::active},
                      listener_case{"set_frame_processor_while_the_host_sets_one", player_call::set_frame_processor,
                                    playback_state::active, -1, true},
                      listener_case{"set_frame_processor_in_synchronous_mode_while_the_host_sets_one",
                                    player_call::set_frame_processor, playback_state::active, 0, true},
                      listener_case{"set_frame_processor_while_a_synchronous_processor_pushes",
                                    player_call::set_frame_processor, playback_state::active, 0, false, true},
                      listener_case{"pause_then_play", player_call::pause_then_play, playback_state::active}),
    [](const auto& info) { return std::string(info.param.name); });

// A camera thread pushes while the render thread pauses, plays and draws:
// the frames a pause drops go without an error.
TEST_F(queue_workers, pausing_while_a_camera_thread_pushes_logs_no_error)
{
    c_error error;
    ASSERT_NE(zvl_effect_manager_load_effect(em, k_effect.c_str(), &error), nullptr) << error.message();
    zvl::test::log_recorder log(severity_level::error);
    std::atomic<bool> done{false};
    std::thread camera([&] {
        while (!done.load())
            push(player);
    });
    for (int i = 0; i < 200; ++i) {
        zvl_effect_player_playback_pause(player, &error);
        draw();
        zvl_effect_player_playback_play(player, &error);
        draw();
    }
    done = true;
    camera.join();
    EXPECT_EQ(error.error, nullptr) << error.message();
    EXPECT_EQ(error_lines(log), std::vector<std::string>{});
}


// Playback calls that hosts and listeners make on one player at once.
using call_sequence = std::vector<player_call>;

// Rounds of each side's calls in the races below.
constexpr int k_rounds = 20;

void make_calls(zvl_effect_player* to, const call_sequence& calls)
{
    for (const player_call call : calls) {
        c_error error;
        call_player(to, call, nullptr, error);
        EXPECT_EQ(error.error, nullptr) << error.message();
    }
}

class playback_from_threads : public queue_workers {
protected:
    // The state reported and the recognizer's agree once every call has
    // returned; a player left active shows the next pushed frame.
    void expect_consistent(playback_state expected)
    {
        EXPECT_EQ(player->player->get_playback_state(), expected);
        EXPECT_EQ(player->player->recognizer_engine().state(), expected == playback_state::active
                                                                   ? zvl::recognizer_state::running
                                                                   : zvl::recognizer_state::stopped);
        c_error error;
        zvl_effect_player_playback_play(player, &error);
        EXPECT_EQ(error.error, nullptr) << error.message();
        EXPECT_EQ(player->player->recognizer_engine().state(), zvl::recognizer_state::running);
        const std::int64_t number = push(player);
        EXPECT_EQ(draw(), number);
    }

    // Draws on this thread, the render thread, and pushes from a camera
    // thread until `finished` reaches `count`.
    void draw_and_push_until(const std::atomic<int>& finished, int count)
    {
        std::thread camera([&] {
            while (finished.load() < count)
                push(player);
        });
        while (finished.load() < count)
            draw();
        camera.join();
    }
};

struct host_race {
    const char* name;
    // What each of the two host threads calls, over and over.
    call_sequence first;
    call_sequence second;
    playback_state expected;
};

void PrintTo(const host_race& c, std::ostream* os) { *os << c.name; }

class host_threads : public playback_from_threads, public ::testing::WithParamInterface<host_race> {};

// Two host threads change the playback at once while the render thread
// draws and the camera pushes: every call returns and the player ends in
// the state the calls made last.
TEST_P(host_threads, player_calls_from_two_threads_return_and_leave_one_state)
{
    const host_race& c = GetParam();
    c_error error;
    ASSERT_NE(zvl_effect_manager_load_effect(em, k_effect.c_str(), &error), nullptr) << error.message();
    zvl::test::log_recorder log(severity_level::error);
    std::barrier start(2);
    std::atomic<int> finished{0};
    auto host = [&](const call_sequence& calls) {
        return std::thread([&, sequence = &calls] {
            start.arrive_and_wait();
            for (int round = 0; round < k_rounds; ++round)
                make_calls(player, *sequence);
            ++finished;
        });
    };
    std::thread first = host(c.first);
    std::thread second = host(c.second);
    draw_and_push_until(finished, 2);
    first.join();
    second.join();
    EXPECT_EQ(error_lines(log), std::vector<std::string>{});
    expect_consistent(c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    races, host_threads,
    ::testing::Values(
        host_race{"pause_then_play_on_both", {player_call::pause, player_call::play},
                  {player_call::pause, player_call::play}, playback_state::active},
        host_race{"pause_then_play_beside_stop_then_play", {player_call::pause, player_call::play},
                  {player_call::stop, player_call::play}, playback_state::active},
        host_race{"play_then_pause_on_both", {player_call::play, player_call::pause},
                  {player_call::play, player_call::pause}, playback_state::paused}),
    [](const auto& info) { return std::string(info.param.name); });

struct looping_race {
    const char* name;
    // What one host thread calls in a tight loop, and what two others call
    // over and over meanwhile.
    call_sequence loop;
    call_sequence first;
    call_sequence second;
    // The looping thread's call once the other two have ended.
    player_call last;
    playback_state expected;
};

void PrintTo(const looping_race& c, std::ostream* os) { *os << c.name; }

// Rounds of the looping thread's calls, at least; it goes on until the
// other two threads have ended.
constexpr int k_loop_rounds = 100;

class beside_a_loop : public playback_from_threads, public ::testing::WithParamInterface<looping_race> {};

// One host thread changes the playback in a tight loop while two others
// change it too, the render thread draws and the camera pushes: no call
// applies more than its own change however fast the loop goes, at most one
// change waits, and the player ends in the state of the last call.
TEST_P(beside_a_loop, player_calls_apply_at_most_their_own_change_and_leave_the_last_calls_state)
{
    const looping_race& c = GetParam();
    c_error error;
    ASSERT_NE(zvl_effect_manager_load_effect(em, k_effect.c_str(), &error), nullptr) << error.message();
    zvl::test::log_recorder log(severity_level::error);
    std::barrier start(3);
    std::atomic<int> others_done{0};
    std::atomic<int> finished{0};
    auto other = [&](const call_sequence& calls) {
        return std::thread([&, sequence = &calls] {
            start.arrive_and_wait();
            for (int round = 0; round < k_rounds; ++round)
                make_calls(player, *sequence);
            ++others_done;
            ++finished;
        });
    };
    std::thread looping([&] {
        start.arrive_and_wait();
        for (int round = 0; round < k_loop_rounds || others_done.load() < 2; ++round)
            make_calls(player, c.loop);
        make_calls(player, {c.last});
        ++finished;
    });
    std::thread first = other(c.first);
    std::thread second = other(c.second);
    draw_and_push_until(finished, 3);
    looping.join();
    first.join();
    second.join();
    const auto counts = player->player->playback_change_counts();
    EXPECT_EQ(counts.most_pending, 1u);
    EXPECT_EQ(counts.most_applied_by_one_call, 1u);
    EXPECT_EQ(error_lines(log), std::vector<std::string>{});
    expect_consistent(c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    races, beside_a_loop,
    ::testing::Values(looping_race{"pause_then_play_loop_then_stop",
                                   {player_call::pause, player_call::play},
                                   {player_call::stop, player_call::play},
                                   {player_call::pause, player_call::play},
                                   player_call::stop,
                                   playback_state::stopped},
                      looping_race{"pause_then_play_loop_then_pause",
                                   {player_call::pause, player_call::play},
                                   {player_call::stop, player_call::play},
                                   {player_call::play, player_call::pause},
                                   player_call::pause,
                                   playback_state::paused},
                      looping_race{"play_then_pause_loop_then_play",
                                   {player_call::play, player_call::pause},
                                   {player_call::pause, player_call::play},
                                   {player_call::stop, player_call::play},
                                   player_call::play,
                                   playback_state::active}),
    [](const auto& info) { return std::string(info.param.name); });

struct listener_race {
    const char* name;
    // What the activation listener calls, and what a host thread calls at
    // the same time.
    call_sequence listener;
    call_sequence host;
    // With a value the host thread starts once the player reports it, that
    // is once the listener's first call was made: the host's calls then
    // come while the listener's are being carried out.
    std::optional<playback_state> host_starts_at;
    playback_state expected;
};

void PrintTo(const listener_race& c, std::ostream* os) { *os << c.name; }

// The listener and the host thread meet, then each makes its calls.
struct meeting {
    zvl_effect_player* player = nullptr;
    const call_sequence* calls = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    int listener_calls = 0;
    bool host_arrived = false;
    std::atomic<int> finished{0};
};

void meet_the_host(const char*, void* user_data)
{
    auto* m = static_cast<meeting*>(user_data);
    {
        std::unique_lock lock(m->mutex);
        // An activation after the calls below is not met.
        if (++m->listener_calls != 1)
            return;
        m->changed.notify_all();
        if (!m->changed.wait_for(lock, k_hang, [&] { return m->host_arrived; })) {
            ADD_FAILURE() << "the host thread did not come";
            ++m->finished;
            return;
        }
    }
    make_calls(m->player, *m->calls);
    ++m->finished;
}

class listener_beside_host : public playback_from_threads, public ::testing::WithParamInterface<listener_race> {};

// The activation listener, inside the recognizer's chain and under the
// player mutex, changes the playback while a host thread does: neither
// waits for the other, and the player ends in the state of the last call.
TEST_P(listener_beside_host, player_calls_from_the_listener_and_a_host_thread_return_and_leave_one_state)
{
    const listener_race& c = GetParam();
    meeting m;
    m.player = player;
    m.calls = &c.listener;
    c_error error;
    const std::uint64_t id =
        zvl_effect_player_add_effect_activation_completion_listener(player, meet_the_host, &m, &error);
    ASSERT_EQ(error.error, nullptr) << error.message();
    ASSERT_NE(zvl_effect_manager_load_effect(em, k_effect.c_str(), &error), nullptr) << error.message();
    std::thread host([&] {
        {
            std::unique_lock lock(m.mutex);
            if (!m.changed.wait_for(lock, k_hang, [&] { return m.listener_calls > 0; })) {
                ADD_FAILURE() << "the activation listener was not called";
                m.finished += 2;
                return;
            }
            m.host_arrived = true;
            m.changed.notify_all();
        }
        if (c.host_starts_at) {
            const auto give_up = std::chrono::steady_clock::now() + k_hang;
            while (player->player->get_playback_state() != *c.host_starts_at &&
                   std::chrono::steady_clock::now() < give_up)
                std::this_thread::yield();
        }
        make_calls(player, c.host);
        ++m.finished;
    });
    draw_and_push_until(m.finished, 2);
    host.join();
    zvl_effect_player_remove_effect_activation_completion_listener(player, id, nullptr);
    expect_consistent(c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    races, listener_beside_host,
    ::testing::Values(listener_race{"pause_beside_pause_then_play",
                                    {player_call::pause},
                                    {player_call::pause, player_call::play},
                                    playback_state::paused,
                                    playback_state::active},
                      listener_race{"stop_then_play_beside_pause_then_play",
                                    {player_call::stop, player_call::play},
                                    {player_call::pause, player_call::play},
                                    std::nullopt,
                                    playback_state::active}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
