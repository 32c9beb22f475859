// Hosts that switch effects, load them in the background, react from
// listeners and pause while a camera thread pushes, with the process-wide
// task queue held to the worker count this program is built for (one or
// two; see cpu_count.c): loads, decodes, recognition and teardown must all
// go on however few workers there are.
#include "queue_workers_fixture.hpp"

#include "zvl/c_interface/internal/player_handles.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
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

// What a listener does when the effect has become active, from inside the
// recognizer's processing.
enum class reaction { pause, stop, set_frame_processor, pause_then_play };

struct listener_case {
    const char* name;
    reaction what;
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
    reaction what = reaction::pause;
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
    switch (r->what) {
    case reaction::pause:
        zvl_effect_player_playback_pause(r->player, &error);
        break;
    case reaction::stop:
        zvl_effect_player_playback_stop(r->player, &error);
        break;
    case reaction::set_frame_processor:
        zvl_effect_player_set_frame_processor(r->player, r->processor, &error);
        break;
    case reaction::pause_then_play:
        zvl_effect_player_playback_pause(r->player, &error);
        if (error.error == nullptr)
            zvl_effect_player_playback_play(r->player, &error);
        break;
    }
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
    if (c.what == reaction::set_frame_processor) {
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
    ::testing::Values(listener_case{"pause", reaction::pause, playback_state::paused},
                      listener_case{"stop", reaction::stop, playback_state::stopped},
                      listener_case{"set_frame_processor", reaction::set_frame_processor, playback_state::active},
                      listener_case{"set_frame_processor_while_the_host_sets_one", reaction::set_frame_processor,
                                    playback_state::active, -1, true},
                      listener_case{"set_frame_processor_in_synchronous_mode_while_the_host_sets_one",
                                    reaction::set_frame_processor, playback_state::active, 0, true},
                      listener_case{"set_frame_processor_while_a_synchronous_processor_pushes",
                                    reaction::set_frame_processor, playback_state::active, 0, false, true},
                      listener_case{"pause_then_play", reaction::pause_then_play, playback_state::active}),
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

} // namespace
