/*
 * Drives an effect player whose effects record the calls they get, and compares frame numbers,
 * recorded calls, log lines and listener reports with the expected ones. A pushed frame reaches
 * draw either directly (mode 2) or after the recognizer (modes 0 and 3), so tests of the second
 * road poll until a frame comes out. Drawing needs a created surface, and the first draw loads and
 * activates the empty effect; tests that look at later calls clear the record after it. Features
 * an effect publishes take hold with the next push. The last tests cover several threads and
 * teardown.
 */
#include "player_test_support.hpp"

#include "zvl/effect_player/internal/processors/frame_processor.hpp"

#include <zvl/test_support/log_recorder.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/shared_events.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zvl {
namespace {

using ::testing::ElementsAre;
using playback_state = interfaces::effect_player_playback_state;

// Keeps the reported counts in order, repeats included. The vector has no lock, so the calls must
// be over before a test reads it.
struct face_counts final : interfaces::face_number_listener {
    void on_face_number_changed(std::int32_t count) override { seen.push_back(count); }
    std::vector<std::int32_t> seen;
};

struct poi_calls final : interfaces::camera_poi_listener {
    void on_camera_poi_changed(float x, float y) override { seen.emplace_back(x, y); }
    std::vector<std::pair<float, float>> seen;
};

// Guarded by a lock because a test polls it while a report may still arrive. all() returns a copy,
// so the caller can look through it without holding the lock.
struct completions final : interfaces::effect_activation_completion_listener {
    void on_effect_activation_completed(const std::string& url) override
    {
        std::lock_guard lock(mutex);
        seen.push_back(url);
    }
    std::vector<std::string> all()
    {
        std::lock_guard lock(mutex);
        return seen;
    }
    std::mutex mutex;
    std::vector<std::string> seen;
};

struct infos final : interfaces::effect_info_listener {
    void on_effect_info_updated(const interfaces::effect_info& info) override { seen.push_back(info); }
    std::vector<interfaces::effect_info> seen;
};

// Only the number of reports matters here, not the measured values. The counters are atomic so
// that a report from another thread can be counted.
struct durations final : interfaces::frame_duration_listener {
    void on_recognizer_frame_duration_changed(float, float) override { ++recognizer; }
    void on_camera_frame_duration_changed(float, float) override { ++camera; }
    void on_render_frame_duration_changed(float, float) override { ++render; }
    std::atomic<int> recognizer{0};
    std::atomic<int> camera{0};
    std::atomic<int> render{0};
};

class effect_player_test : public test::player_test {
protected:
    // Publishes as an effect would, through the world's event hub, so a test must have drawn or
    // loaded an effect first. The assertion leaves only this helper, not the calling test. An
    // absent max_faces leaves the player's limit as it is.
    void publish_features(std::set<interfaces::feature_id> features, std::optional<std::int32_t> max_faces)
    {
        ASSERT_NE(world.events.load(), nullptr);
        world.events.load()->publish(std::make_shared<recognition_features_event>(std::move(features), max_faces));
    }

    test::log_recorder log;
    full_image_t image = test::rgba_image(64, 48);
};

// --- Push numbering and the render consistency modes ---

TEST_F(effect_player_test, pushed_frames_are_numbered_in_order_and_by_the_host)
{
    // In mode 2 each draw returns the number of the push just before it. Automatic numbers start
    // at 1 and go on from the last number used, so after the host's own 100 the next plain push
    // becomes 101.
    player->surface_created(64, 48);
    player->set_render_consistency_mode(2);
    std::vector<std::int64_t> drawn;
    player->push_frame(image);
    drawn.push_back(player->draw());
    player->push_frame(image);
    drawn.push_back(player->draw());
    player->push_frame_data(
        [&] {
            auto frame = std::make_shared<frame_data>();
            frame->add_full_img(image);
            return frame;
        }(),
        100);
    drawn.push_back(player->draw());
    player->push_frame(image);
    drawn.push_back(player->draw());
    EXPECT_THAT(drawn, ElementsAre(1, 2, 100, 101));
}

TEST_F(effect_player_test, a_mode_value_that_names_no_mode_draws_the_newest_push_directly)
{
    player->surface_created(64, 48);
    // Each round pushes under a fresh number (11, 12, 13) and draws at once. Getting that very
    // number back shows that the frame did not wait for the recognizer.
    std::int64_t number = 10;
    for (std::int32_t mode : {5, -1, 1000}) {
        player->set_render_consistency_mode(mode);
        player->push_frame_with_number(image, static_cast<std::uint64_t>(++number));
        EXPECT_EQ(player->draw(), number) << "mode " << mode;
    }
}

TEST_F(effect_player_test, strict_mode_draws_only_processed_frames_and_hold_mode_repeats_them)
{
    player->surface_created(64, 48);
    EXPECT_EQ(player->draw(), -1); // mode 0, nothing processed
    player->push_frame(image);
    EXPECT_EQ(draw_until_drawn(), 1);
    EXPECT_EQ(player->draw(), -1);

    // Frame 1 was already drawn in mode 0, which gives out a processed frame once and then answers
    // -1. Mode 3 still finds it and returns it on each draw.
    player->set_render_consistency_mode(3);
    EXPECT_EQ(player->draw(), 1);
    EXPECT_EQ(player->draw(), 1);
}

// Strict mode shows what the recognizer hands out. With its future filter
// on (the default) a frame leaves the recognizer once the next one has been
// processed, apart from the first frame, whose image is also handed out at
// once; a host that shows still pictures therefore keeps pushing a picture
// until a frame of it is drawn. With the filter off each frame is drawn as
// soon as it is processed.
TEST_F(effect_player_test, strict_mode_draws_each_frame_as_the_recognizer_hands_it_out)
{
    struct case_t {
        bool future_filter;
        std::vector<std::int64_t> drawn;
    };
    // With the filter on, push 1 gives frame 1 at once, push 2 gives frame 1 again, push 3 gives
    // frame 2 and push 4 gives frame 3, so frame 4 stays inside. With it off, each push gives its
    // own frame.
    for (const case_t& c : {case_t{true, {1, 1, 2, 3}}, case_t{false, {1, 2, 3, 4}}}) {
        // A new player for each case starts the numbering at 1 again and leaves no frame of the
        // other case in the recognizer. The filter is chosen before the first push.
        effect_player_configuration configuration(64, 48);
        configuration.set_audio_enabled(false);
        auto strict = std::make_shared<effect_player>(configuration, world.factory());
        strict->set_recognizer_use_future_filter(c.future_filter);
        strict->surface_created(64, 48);
        std::vector<std::int64_t> drawn;
        for (int push = 0; push < 4; ++push) {
            strict->push_frame(image);
            std::int64_t number = -1;
            // The number is kept from inside the predicate, because a successful draw uses the
            // frame up; a second draw after the wait would answer -1.
            test::eventually([&] { return (number = strict->draw()) >= 0; });
            drawn.push_back(number);
        }
        EXPECT_EQ(drawn, c.drawn) << "future filter " << c.future_filter;
        // Nothing else is on its way.
        EXPECT_EQ(strict->draw(), -1);
        // Done before the player goes out of scope, since destroying it with the surface still
        // created logs an error.
        strict->surface_destroyed();
    }
}

TEST_F(effect_player_test, switching_from_direct_to_strict_never_goes_back_in_time)
{
    player->surface_created(64, 48);
    player->set_render_consistency_mode(2);
    // Six pushes and a single draw: direct mode shows only the newest, 50, while frames up to 49
    // may still come out of the recognizer later.
    for (std::uint64_t n = 45; n <= 50; ++n)
        player->push_frame_with_number(image, n);
    EXPECT_EQ(player->draw(), 50);

    player->set_render_consistency_mode(0);
    // Older processed frames come out first and are not drawn; newer pushes
    // keep the recognizer going.
    std::vector<std::int64_t> drawn;
    std::uint64_t next = 51;
    // Each draw that answers -1 is followed by a newer push (51, 52 and so on), so frames held
    // back by the future filter are driven out. The loop ends at the first frame drawn.
    test::eventually([&] {
        drawn.push_back(player->draw());
        if (drawn.back() < 0)
            player->push_frame_with_number(image, next++);
        return drawn.back() >= 0;
    });
    ASSERT_FALSE(drawn.empty());
    for (std::size_t i = 0; i + 1 < drawn.size(); ++i)
        EXPECT_EQ(drawn[i], -1);
    // Frame 50 itself may come out of the recognizer and be drawn again, so equality is allowed;
    // 45 to 49 are not.
    EXPECT_GE(drawn.back(), 50);
}

TEST_F(effect_player_test, draw_without_a_surface_warns_and_draws_nothing)
{
    player->set_render_consistency_mode(2);
    // The push is accepted without a surface; it is the draw that warns, returns -1 and passes
    // nothing on to an effect.
    player->push_frame(image);
    EXPECT_EQ(player->draw(), -1);
    EXPECT_EQ(log.count(severity_level::warning, "EffectPlayer", "Invalid surface size"), 1u);
    EXPECT_EQ(world.count("[] draw 1"), 0u);
}

TEST_F(effect_player_test, first_draw_loads_the_empty_effect_and_draws_through_it)
{
    player->surface_created(64, 48);
    player->set_render_consistency_mode(2);
    player->push_frame(image);
    EXPECT_EQ(player->draw(), 1);
    // The whole list is compared, so the order counts as well: the effect is activated before its
    // render tasks run, and those run before the frame is drawn.
    EXPECT_THAT(world.calls(), ElementsAre("[] construct", "[] init", "[] load", "[] activate 64x48 64x48",
                                           "[] run_render_tasks", "[] draw 1"));
    EXPECT_EQ(player->draw_with_external_frame_data(nullptr), -1);

    world.clear();
    // The size given here reaches the effect as it is and does not replace the surface size:
    // read_pixels afterwards still reports 64 x 48.
    player->draw_into_bound_framebuffer(10, 20);
    EXPECT_THAT(world.calls(), ElementsAre("[] draw_into_bound_framebuffer 10x20"));
    auto pixels = player->read_pixels();
    EXPECT_EQ(pixels.format, 5);
    EXPECT_EQ(pixels.width, 64);
    EXPECT_EQ(pixels.height, 48);
}

TEST_F(effect_player_test, read_pixels_without_an_effect_answers_nothing)
{
    // The format is filled in even when there is no picture, so a caller has to look at the data
    // pointer or the size to tell.
    auto pixels = player->read_pixels();
    EXPECT_EQ(pixels.format, 5);
    EXPECT_EQ(pixels.data.data, nullptr);
    EXPECT_EQ(pixels.width, 0);
}

// --- Settings ---

TEST_F(effect_player_test, max_faces_is_clamped_to_four)
{
    struct case_t {
        std::int32_t requested;
        std::int32_t applied;
        bool warned;
    };
    // A request above the limit is cut to 4 with a warning, so 5 becomes 4. A value of -1 also
    // gives 4 but without the warning, and 0 is kept as 0.
    for (auto c : {case_t{4, 4, false}, case_t{5, 4, true}, case_t{0, 0, false}, case_t{-1, 4, false}}) {
        log.clear();
        player->set_max_faces(c.requested);
        EXPECT_EQ(player->recognizer_engine().options().max_faces.load(), c.applied) << c.requested;
        EXPECT_EQ(log.count(severity_level::warning, "EffectPlayer",
                            "Couldn't set max_faces count. Max faces count: 4. You set: 5."),
                  c.warned ? 1u : 0u)
            << c.requested;
    }
}

TEST_F(effect_player_test, negative_face_count_published_by_an_effect_is_refused)
{
    player->surface_created(64, 48);
    player->draw();
    // A known limit to compare with. Unlike the host's own call, where -1 is turned into 4, a
    // negative count published by an effect is logged as an error and the 2 stays.
    player->set_max_faces(2);
    publish_features({}, -1);
    // Publishing alone changes nothing yet; the push applies what was published, so the log and
    // the limit are checked after it.
    player->push_frame(image);
    EXPECT_EQ(log.count(severity_level::error, "Recognizer",
                        "Invalid param for set_max_faces. Faces count must not be a negative value. You set : -1"),
              1u);
    EXPECT_EQ(player->recognizer_engine().options().max_faces.load(), 2);

    publish_features({}, std::nullopt);
    player->push_frame(image);
    EXPECT_EQ(player->recognizer_engine().options().max_faces.load(), 2);
}

TEST_F(effect_player_test, playback_transitions_report_no_faces)
{
    auto faces = std::make_shared<face_counts>();
    player->add_face_number_listener(faces);
    // Five calls give three reports of 0 faces. The pause straight after the stop changes nothing
    // and reports nothing.
    player->playback_stop();
    player->playback_pause(); // stopped: nothing
    EXPECT_EQ(player->get_playback_state(), playback_state::stopped);
    player->playback_play();
    player->playback_pause();
    EXPECT_EQ(player->get_playback_state(), playback_state::paused);
    player->playback_stop();
    EXPECT_EQ(player->get_playback_state(), playback_state::stopped);
    EXPECT_THAT(faces->seen, ElementsAre(0, 0, 0));
    EXPECT_EQ(log.count(severity_level::info, "EffectPlayer", "Playback 'play'"), 1u);
}

TEST_F(effect_player_test, playback_reaches_the_current_effect)
{
    player->surface_created(64, 48);
    player->draw();
    world.clear();
    player->playback_pause();
    player->playback_play();
    player->playback_stop();
    // Pausing and stopping first end the touches that are down.
    EXPECT_THAT(world.calls(), ElementsAre("[] touch", "[] pause", "[] play", "[] touch", "[] stop"));
    player->set_render_consistency_mode(0);
    EXPECT_EQ(player->draw(), -1);
}

// A face-number listener whose first call, made while a pause is being
// applied, keeps that pause's thread until the test opens it.
struct pause_gate final : interfaces::face_number_listener {
    // Counts every call, but only the first one waits. The wait gives the mutex up, which lets
    // seen() and let_go() lock it while the pausing thread is held here.
    void on_face_number_changed(std::int32_t) override
    {
        std::unique_lock lock(mutex);
        if (calls++ != 0)
            return;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }
    void wait_entered()
    {
        std::unique_lock lock(mutex);
        // The predicate also covers a listener call that came before this wait began, when the
        // notification has already passed.
        changed.wait(lock, [&] { return calls > 0; });
    }
    int seen()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
    void let_go()
    {
        // The flag is set under the mutex, so the held thread cannot miss the change between
        // testing it and going to sleep.
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    bool open = false;
};

// While one thread applies a pause, a play from a second thread waits and
// a stop from a third replaces it: the play returns before the pause is
// done, and only the pause and the stop reach the effect.
TEST_F(effect_player_test, a_playback_change_not_yet_applied_is_replaced_by_a_newer_one)
{
    player->surface_created(64, 48);
    player->draw();
    world.clear();
    auto gate = std::make_shared<pause_gate>();
    player->add_face_number_listener(gate);
    std::thread pausing([&] { player->playback_pause(); });
    // From here on the pause is known to be in the middle of being applied, so the next change has
    // to wait for it.
    gate->wait_entered();
    std::thread playing([&] { player->playback_play(); });
    // The state shows the newest request, not what has been applied: it is already active while
    // the pause is still held. Only then may the stop be sent, or it could arrive ahead of the
    // play.
    ASSERT_TRUE(test::eventually([&] { return player->get_playback_state() == playback_state::active; }));
    std::thread stopping([&] { player->playback_stop(); });
    // Joined while the gate is still closed. This can only finish because the stop took the place
    // of the waiting play; if the play had to be applied first, the join would hang.
    playing.join();
    EXPECT_EQ(gate->seen(), 1);
    gate->let_go();
    pausing.join();
    stopping.join();
    // No play appears between the pause and the stop, so the replaced change did not reach the
    // effect.
    EXPECT_THAT(world.calls(), ElementsAre("[] touch", "[] pause", "[] touch", "[] stop"));
    EXPECT_EQ(player->get_playback_state(), playback_state::stopped);
    EXPECT_EQ(player->recognizer_engine().state(), recognizer_state::stopped);
    const auto counts = player->playback_change_counts();
    EXPECT_EQ(counts.most_pending, 1u);
    EXPECT_EQ(counts.most_applied_by_one_call, 1u);
}

struct last_call_case {
    const char* name;
    // What the looping thread calls once the other two have ended.
    void (effect_player::*last)();
    playback_state expected;
    // The effect's last playback call.
    const char* effect_call;
};

// GoogleTest finds this by the argument's namespace and prints the case by its name instead of
// dumping the bytes of the struct.
void PrintTo(const last_call_case& c, std::ostream* os) { *os << c.name; }

class playback_from_three_threads : public effect_player_test,
                                    public ::testing::WithParamInterface<last_call_case> {};

// Toggles of one thread in a tight loop beside two threads' calls: no call
// applies more than its own change, at most one change waits, and the
// player ends where the last call put it.
TEST_P(playback_from_three_threads, each_call_applies_at_most_its_own_change_and_the_last_call_wins)
{
    const last_call_case& c = GetParam();
    constexpr int toggles = 300;
    constexpr int rounds = 20;
    player->surface_created(64, 48);
    player->draw();
    world.clear();
    std::atomic<int> others_done{0};
    // Starts a thread that alternates the given call with play. The member pointer is captured by
    // value because the parameter is gone once this lambda returns, while the thread may only be
    // starting.
    auto other = [&](void (effect_player::*first)()) {
        return std::thread([&, first] {
            for (int round = 0; round < rounds; ++round) {
                (player.get()->*first)();
                player->playback_play();
            }
            ++others_done;
        });
    };
    std::thread looping([&] {
        // Runs for at least 300 rounds and until both other threads have finished their calls. The
        // call after the loop is therefore the last one of all, which makes the final state
        // predictable.
        for (int i = 0; i < toggles || others_done.load() < 2; ++i) {
            player->playback_pause();
            player->playback_play();
        }
        (player.get()->*c.last)();
    });
    std::thread stopping = other(&effect_player::playback_stop);
    std::thread pausing = other(&effect_player::playback_pause);
    stopping.join();
    pausing.join();
    looping.join();
    const auto counts = player->playback_change_counts();
    EXPECT_EQ(counts.most_pending, 1u);
    EXPECT_EQ(counts.most_applied_by_one_call, 1u);
    EXPECT_EQ(player->get_playback_state(), c.expected);
    // Paused and stopped both leave the recognizer stopped; it runs only while playback is active.
    EXPECT_EQ(player->recognizer_engine().state(),
              c.expected == playback_state::active ? recognizer_state::running : recognizer_state::stopped);
    // Touch calls are recorded too, so they are filtered out before looking at the last playback
    // call.
    std::vector<std::string> playback_calls;
    for (const std::string& call : world.calls())
        if (call == "[] play" || call == "[] pause" || call == "[] stop")
            playback_calls.push_back(call);
    ASSERT_FALSE(playback_calls.empty());
    EXPECT_EQ(playback_calls.back(), c.effect_call);
}

INSTANTIATE_TEST_SUITE_P(
    last_calls, playback_from_three_threads,
    ::testing::Values(last_call_case{"pause", &effect_player::playback_pause, playback_state::paused, "[] pause"},
                      last_call_case{"stop", &effect_player::playback_stop, playback_state::stopped, "[] stop"},
                      last_call_case{"play", &effect_player::playback_play, playback_state::active, "[] play"}),
    [](const auto& info) { return std::string(info.param.name); });

// Walks through the surface calls in and out of order. A change before creation and a second
// destruction only warn, and a change to the size already set does not reach the effect.
TEST_F(effect_player_test, surface_lifecycle)
{
    player->surface_changed(10, 10);
    EXPECT_EQ(log.count(severity_level::warning, "EffectPlayer", "Surface change attempt while it's not created"), 1u);
    player->surface_created(64, 48);
    player->draw();
    world.clear();
    player->surface_changed(64, 48);
    player->surface_changed(32, 24);
    EXPECT_EQ(player->manager().surface_size(), (size{32, 24}));
    // Destroying the surface first ends the touches and pauses the effect, and only then tells it
    // about the surface, so playback is left paused.
    player->surface_destroyed();
    player->surface_destroyed();
    EXPECT_THAT(world.calls(), ElementsAre("[] surface_changed 32x24", "[] touch", "[] pause", "[] surface_destroyed"));
    EXPECT_EQ(log.count(severity_level::warning, "EffectPlayer", "Surface destruction attempt while it's not created"),
              1u);
    EXPECT_EQ(player->get_playback_state(), playback_state::paused);
}

TEST_F(effect_player_test, handed_out_parts_keep_the_player_alive)
{
    // The weak pointer watches the player without keeping it alive. Either part is enough to keep
    // it: it is gone only after both have been released.
    std::weak_ptr<effect_player> weak = player;
    auto manager = player->effect_manager();
    auto input = player->get_input_manager();
    player.reset();
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ(manager->effect_volume(), 1.0f);
    manager.reset();
    input.reset();
    EXPECT_TRUE(weak.expired());
}

TEST_F(effect_player_test, frame_processor_replacement)
{
    // Writes its attach and detach calls into the test's journal. It holds a reference, so the
    // journal is declared before the processors and outlives them.
    struct processor final : zvl::frame_processor {
        explicit processor(std::vector<std::string>& journal, std::string name) : journal(journal), name(name) {}
        std::int32_t get_type() override { return 0; }
        void push(const std::shared_ptr<interfaces::frame_data>&) override {}
        interfaces::processor_result pop() override { return {}; }
        void attach(effect_player&) override { journal.push_back("attach " + name); }
        void detach(effect_player&) override { journal.push_back("detach " + name); }
        std::vector<std::string>& journal;
        std::string name;
    };
    std::vector<std::string> journal;
    auto a = std::make_shared<processor>(journal, "a");
    auto b = std::make_shared<processor>(journal, "b");
    // Only the first processor gets parameters. They move on to its successor when it is replaced,
    // which is why b reports one entry at the end.
    a->set_feature_parameters({{interfaces::feature_id::zor, {}}});
    EXPECT_EQ(player->frame_processor(), nullptr);
    player->set_frame_processor(a);
    // Setting the same processor again must not detach and attach it; the journal has a single
    // attach for it.
    player->set_frame_processor(a);
    // The old processor is detached before the new one is attached, so the two are not attached at
    // the same time.
    player->set_frame_processor(b);
    player->set_frame_processor(nullptr);
    EXPECT_THAT(journal, ElementsAre("attach a", "detach a", "attach b", "detach b"));
    EXPECT_EQ(b->get_feature_parameters().size(), 1u);
    EXPECT_EQ(player->frame_processor(), nullptr);
}

// --- Listeners ---

struct poi_case {
    // The centre is in pixels of a 64 pixel wide image, the expected value is a fraction of that
    // width.
    float centre_x;
    bool mirrored;
    float expected_x;
};

TEST_F(effect_player_test, camera_point_of_interest_and_face_count)
{
    auto poi = std::make_shared<poi_calls>();
    auto faces = std::make_shared<face_counts>();
    player->add_camera_poi_listener(poi);
    player->add_face_number_listener(faces);
    // The point is the centre of the face divided by the image size: 32 / 64 = 0.5 and 16 / 64 =
    // 0.25. Mirroring gives 1 - 0.25 = 0.75, and -40 / 64 is clamped to 0. Vertically it is always
    // 24 / 48 = 0.5.
    for (auto c : {poi_case{32.f, false, 0.5f}, poi_case{16.f, false, 0.25f}, poi_case{16.f, true, 0.75f},
                   poi_case{-40.f, false, 0.f}}) {
        poi->seen.clear();
        frame_data frame;
        frame.add_full_img(test::rgba_image(64, 48, c.mirrored));
        auto result = make_event<zor_recognition_result>();
        // Room for three faces, of which the loop marks two as detected. Both get the same
        // rectangle, so the expected point does not depend on which one is taken; the third must
        // not be counted.
        result->faces.resize(3);
        for (int i = 0; i < 2; ++i) {
            auto& face = result->faces[static_cast<std::size_t>(i)];
            face.detected = 1;
            face.rect_corners = {point2d{c.centre_x - 8, 16}, point2d{c.centre_x + 8, 16}, point2d{c.centre_x + 8, 32},
                                 point2d{c.centre_x - 8, 32}};
        }
        frame.add_event(std::move(result));
        player->call_recognizer_callbacks(frame);
        // The point is reported for each frame, so the list is cleared per case. The face count is
        // not cleared: four frames with two faces leave one entry.
        ASSERT_EQ(poi->seen.size(), 1u);
        EXPECT_FLOAT_EQ(poi->seen[0].first, c.expected_x) << c.centre_x << " " << c.mirrored;
        EXPECT_FLOAT_EQ(poi->seen[0].second, 0.5f);
    }
    // Two of three faces detected; reported once, when it changed.
    EXPECT_THAT(faces->seen, ElementsAre(2));
}

TEST_F(effect_player_test, activation_completion_and_effect_info_follow_the_features_of_a_new_effect)
{
    auto done = std::make_shared<completions>();
    auto info = std::make_shared<infos>();
    player->add_effect_activation_completion_listener(done);
    player->add_effect_info_listener(info);
    player->surface_created(64, 48);
    player->effect_manager()->load("fx_a");
    // Stands for what a loaded effect announces: no recognizer features and one face. The push
    // after it applies this to the new effect.
    publish_features({}, 1);
    player->push_frame(image);
    ASSERT_TRUE(test::eventually([&] { return !done->all().empty(); }));
    // More frames of the same effect must not bring a second completion or a second info report;
    // both lists are still expected to have one entry.
    for (int i = 0; i < 3; ++i) {
        player->push_frame(image);
        draw_until_drawn();
    }
    EXPECT_THAT(done->all(), ElementsAre(path_of("fx_a")));
    ASSERT_EQ(info->seen.size(), 1u);
    EXPECT_EQ(info->seen[0].url, path_of("fx_a"));
    EXPECT_TRUE(info->seen[0].recognizer_features.empty());
    EXPECT_TRUE(info->seen[0].uses_audio);
    EXPECT_TRUE(info->seen[0].uses_touches);
}

TEST_F(effect_player_test, frame_durations_skip_the_first_measurement)
{
    auto measured = std::make_shared<durations>();
    player->add_frame_duration_listener(measured);
    player->surface_created(64, 48);
    // A duration is first reported at the second draw, so the count is 0 after this one and 1
    // after the next.
    player->draw();
    EXPECT_EQ(measured->render.load(), 0);
    player->draw();
    EXPECT_EQ(measured->render.load(), 1);
    player->push_frame(image);
    player->push_frame(image);
    EXPECT_GE(measured->camera.load(), 1);
}

TEST_F(effect_player_test, published_feature_parameters_travel_with_pushed_frames)
{
    struct frames_seen final : interfaces::frame_data_listener {
        void on_frame_data_processed(const std::shared_ptr<interfaces::frame_data>& frame) override
        {
            // The comparison adds 1 for a frame that carries the parameters and 0 for one that
            // does not.
            with_parameters += library_frame(frame.get(), "test").find_event<feature_parameters>() != nullptr;
        }
        std::atomic<int> with_parameters{0};
    };
    auto frames = std::make_shared<frames_seen>();
    player->add_frame_data_listener(frames);
    player->surface_created(64, 48);
    player->draw();
    world.events.load()->publish(
        std::make_shared<feature_params_event>(feature_params_event::params_t{{interfaces::feature_id::zor, {}}}));
    // Keeps pushing because only frames pushed after the publication can carry the parameters, and
    // they come out of the recognizer some time later.
    EXPECT_TRUE(test::eventually([&] {
        player->push_frame(image);
        return frames->with_parameters.load() >= 1;
    }));
}

// --- Threads and teardown ---

TEST_F(effect_player_test, numbered_pushes_from_two_threads_keep_their_own_images)
{
    // Each thread pushes images of its own width under numbers of its own
    // parity: a recognized frame whose image is not its number's was mixed.
    struct frames_seen final : interfaces::frame_data_listener {
        void on_frame_data_processed(const std::shared_ptr<interfaces::frame_data>& given) override
        {
            const frame_data& frame = library_frame(given.get(), "test");
            const auto* image = frame.find_event<full_image_t>();
            // Even numbers belong to the 32 pixel wide image and odd ones to the 64 pixel wide
            // one, so the width alone tells whether number and image still belong together.
            const std::uint32_t expected = frame.frame_number % 2 == 0 ? 32 : 64;
            ++frames;
            if (image == nullptr || image->get_format().width != expected)
                ++mixed;
        }
        std::atomic<int> frames{0};
        std::atomic<int> mixed{0};
    };
    auto seen = std::make_shared<frames_seen>();
    player->add_frame_data_listener(seen);
    // Frames come back as they went in, not blended with the next one.
    player->set_recognizer_use_future_filter(false);
    player->surface_created(64, 48);
    player->draw();
    const full_image_t narrow = test::rgba_image(32, 24);
    constexpr std::uint64_t pushes = 300;
    std::thread even([&] {
        // This thread uses 2 to 600 while the test's own thread uses 1 to 599, so no number is
        // pushed twice and the two are free to overlap in any order.
        for (std::uint64_t i = 1; i <= pushes; ++i)
            player->push_frame_with_number(narrow, 2 * i);
    });
    for (std::uint64_t i = 0; i < pushes; ++i)
        player->push_frame_with_number(image, 2 * i + 1);
    even.join();
    EXPECT_TRUE(test::eventually([&] { return seen->frames.load() > 0; }));
    player->recognizer_engine().stop();
    EXPECT_EQ(seen->mixed.load(), 0) << "of " << seen->frames.load() << " frames";
}

TEST_F(effect_player_test, pushing_and_drawing_on_two_threads)
{
    player->surface_created(64, 48);
    constexpr int frames = 10000;
    std::atomic<bool> pushing{true};
    std::thread producer([&] {
        for (int i = 0; i < frames; ++i)
            player->push_frame(image);
        pushing = false;
    });
    // Below any real frame number, so the first drawn frame passes. A repeated number is allowed;
    // only a smaller one counts as going backwards.
    std::int64_t last = -1;
    bool backwards = false;
    auto draw_once = [&] {
        std::int64_t drawn = player->draw();
        if (drawn >= 0) {
            backwards |= drawn < last;
            last = drawn;
        }
    };
    while (pushing.load())
        draw_once();
    producer.join();
    // The recognizer may still hold the last frames.
    test::eventually([&] {
        draw_once();
        return last > 0;
    });
    EXPECT_FALSE(backwards);
    EXPECT_GT(last, 0);
}

TEST_F(effect_player_test, a_push_does_not_wait_for_a_slow_draw)
{
    // Each draw of the effect takes 50 ms; pushes made in the middle of a
    // draw (each bringing the effect's features, so the push reports the
    // effect) must return in a tenth of that. Medians keep a loaded machine
    // from deciding the outcome.
    using clock = std::chrono::steady_clock;
    // With a draw of 50 ms the median push has to return within about 5 ms.
    constexpr auto draw_time = std::chrono::milliseconds(50);
    std::atomic<int> draws_started{0};
    std::mutex measured_mutex;
    std::vector<double> draw_ms;
    // Runs inside the effect's draw on the render thread. The start is counted before the sleep,
    // so the test can act while the draw is under way; the lock covers only the list, not the
    // sleep.
    world.on_draw = [&] {
        const auto start = clock::now();
        ++draws_started;
        std::this_thread::sleep_for(draw_time);
        const double ms = std::chrono::duration<double, std::milli>(clock::now() - start).count();
        std::lock_guard lock(measured_mutex);
        draw_ms.push_back(ms);
    };
    auto info = std::make_shared<infos>();
    player->add_effect_info_listener(info);
    player->surface_created(64, 48);
    player->effect_manager()->load("fx_a");
    player->push_frame(image);

    std::atomic<bool> drawing{true};
    std::thread render([&] {
        while (drawing.load())
            player->draw();
    });
    std::vector<double> push_ms;
    // Each frame is drawn once: the draw waited for is the one of the frame
    // pushed last, which may have started already (a slow machine).
    int awaited_draw = 1;
    for (int i = 0; i < 9; ++i) {
        // A draw that has just started.
        while (draws_started.load() < awaited_draw)
            std::this_thread::yield();
        // Lets the draw get a little way in; about 48 of its 50 ms are still ahead when the push
        // is made.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Read before the push, so the round after this waits for a draw that starts later than
        // all those counted so far.
        awaited_draw = draws_started.load() + 1;
        const auto start = clock::now();
        publish_features({}, 1);
        player->push_frame(image);
        push_ms.push_back(std::chrono::duration<double, std::milli>(clock::now() - start).count());
    }
    drawing = false;
    render.join();

    // Takes a copy because it sorts. With nine pushes it picks index 4, so up to four slow ones do
    // not change the result.
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::vector<double> draws;
    {
        std::lock_guard lock(measured_mutex);
        draws = draw_ms;
    }
    // The median of an empty list would read outside it, so the test stops here if no draw was
    // measured.
    ASSERT_FALSE(draws.empty());
    EXPECT_LE(median(push_ms), 0.1 * median(draws))
        << "push " << median(push_ms) << " ms, draw " << median(draws) << " ms";
    // Every push reported the effect, from its activation's answers.
    ASSERT_EQ(info->seen.size(), 9u);
    EXPECT_EQ(info->seen.back().url, path_of("fx_a"));
    EXPECT_TRUE(info->seen.back().uses_audio);
}

TEST_F(effect_player_test, destruction_with_the_surface_still_created_waits_for_a_background_load)
{
    // Set before the load is requested, so that the load stays in progress until release_loads()
    // is called.
    world.recipes[path_of("fx_a")].hold_load = true;
    player->surface_created(64, 48);
    player->draw();
    player->effect_manager()->load_async("fx_a");
    player->draw(); // starts the background load
    // The load must really have begun; otherwise the destruction below would have nothing to wait
    // for.
    ASSERT_TRUE(test::eventually([&] { return world.count("[" + path_of("fx_a") + "] load") == 1; }));
    // Releases the load from another thread about 50 ms later, because this one is expected to be
    // inside the player's destruction by then.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        world.release_loads();
    });
    // Has to block until the held load is over. The surface was not destroyed beforehand, which is
    // logged once as an error but does not stop the teardown.
    player.reset();
    releaser.join();
    EXPECT_EQ(log.count(severity_level::error, "EffectPlayer",
                        "Surface should be destroyed before effect player destruction"),
              1u);
}

} // namespace
} // namespace zvl
