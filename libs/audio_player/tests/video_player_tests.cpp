/*
 * Drives a video track and the player that owns tracks with a scripted decoder, whose frames carry
 * just a timestamp and an empty flag. The decoder writes what is asked of it into a mutex-guarded
 * record that the test shares, so the calls can be checked from another thread and after the track
 * is gone. The track tests decode by hand: update queues a frame and get_current_frame takes it
 * once the playback clock reaches its timestamp. The player tests leave the decoding to the
 * notifier thread and poll with a deadline, and they count the process's threads to see whether
 * that thread runs.
 */
#include "zvl/audio_player/video_player.hpp"

#include <gtest/gtest.h>

#include <barrier>
#include <ctime>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zvl::video_track;
using frame_ptr = std::unique_ptr<video_track::frame::p_impl>;

// Positions and timestamps are integers in this unit, so 40 * ms is 40000 and 3 * seconds is
// 3000000.
constexpr std::uint64_t ms = 1000; // microseconds
constexpr std::uint64_t seconds = 1000 * ms;

// The timestamp and the empty flag are what the tests look at; the remaining overrides return
// fixed values to satisfy the interface.
class test_frame final : public video_track::frame::p_impl {
public:
    test_frame(std::int64_t timestamp, bool empty) : p_impl(timestamp), m_empty(empty) {}
    pixel_descriptor get_pixel_data() const override { return {}; }
    std::int32_t get_components() const override { return 1; }
    bool is_empty() const override { return m_empty; }
    std::uint64_t get_value_a() const override { return 0; }
    std::uint64_t get_value_b() const override { return 0; }
    bool get_flag() const override { return true; }

private:
    bool m_empty;
};

// What a scripted decoder did, readable after the track destroyed it.
struct decoder_record {
    // Guards every field below: the notifier thread writes them through the decoder while the test
    // thread reads them.
    std::mutex mutex;
    std::vector<std::uint64_t> seeks;
    int decoded = 0;
    int paused = 0;
    int stopped = 0;
    bool destroyed = false;

    // Runs f under the lock and returns its result by value, so a vector such as seeks is copied
    // before the lock is released. The mutex is not recursive: f must not call read again, and
    // code that already holds the lock has to touch the fields directly.
    template <class F>
    auto read(F f)
    {
        std::lock_guard lock(mutex);
        return f(*this);
    }
};

// A decodable video of `duration` with a frame every `step` from the
// position it was sought to, then the end marker. With `empty_frames` it
// yields empty frames stamped 0 instead.
class scripted_decoder final : public video_track::p_impl {
public:
    scripted_decoder(std::uint64_t duration, std::uint64_t step, std::shared_ptr<decoder_record> record,
                     bool empty_frames = false)
        : p_impl(0, [](bool) {}), m_step(step), m_record(std::move(record)), m_empty_frames(empty_frames)
    {
        // Set in the body because the member belongs to the base class and cannot appear in this
        // constructor's initializer list.
        m_duration = duration;
    }

    // The lock is released at the end of the body, before m_record drops its reference, so the
    // mutex still exists at that point even if this was the last owner.
    ~scripted_decoder() override
    {
        std::lock_guard lock(m_record->mutex);
        m_record->destroyed = true;
    }

    // With a duration of 3000 and a step of 1000 the calls yield 0, 1000, 2000 and then the end
    // marker, which repeats until a seek moves m_next back. The decoded counter goes up on every
    // call, so markers and empty frames count too.
    frame_ptr decode_next() override
    {
        std::lock_guard lock(m_record->mutex);
        ++m_record->decoded;
        if (m_empty_frames)
            return std::make_unique<test_frame>(0, true);
        // A frame exactly at the duration is already past the end. The marker is empty as well, so
        // it is told apart from a dropped frame by its timestamp alone.
        if (m_next >= m_duration)
            return std::make_unique<test_frame>(video_track::frame::p_impl::end_of_stream, true);
        const std::uint64_t t = m_next;
        m_next += m_step;
        return std::make_unique<test_frame>(static_cast<std::int64_t>(t), false);
    }

    double get_floating_value() const override { return 0; }

    // The next frame gets exactly this position as its timestamp, without rounding to a multiple
    // of the step. Tests can therefore compare the first picture with the position sought.
    void seek_impl(std::uint64_t position, bool) override
    {
        std::lock_guard lock(m_record->mutex);
        m_record->seeks.push_back(position);
        m_next = position;
    }

    void on_pause() override
    {
        // Goes through read for the lock; the returned count is not used.
        m_record->read([](auto& r) { return ++r.paused; });
    }
    void on_stop() override
    {
        m_record->read([](auto& r) { return ++r.stopped; });
    }

private:
    std::uint64_t m_step;
    // Timestamp of the next frame to hand out. It is read and changed under the record's mutex,
    // like the record itself.
    std::uint64_t m_next = 0;
    std::shared_ptr<decoder_record> m_record;
    // While set, m_next does not advance and the end marker is never reached.
    bool m_empty_frames;
};

// Builds a track around a scripted decoder and keeps a second reference to the decoder's record.
// After the track has been moved into a player, the record can still be read here.
struct scripted_track {
    scripted_track(std::uint64_t duration, std::uint64_t step, bool empty_frames = false)
        : record(std::make_shared<decoder_record>()),
          track(std::make_unique<video_track>(std::make_unique<scripted_decoder>(duration, step, record, empty_frames)))
    {}

    // Must stay declared before the track: members are initialized in this order, and the track's
    // initializer passes the record on to the decoder.
    std::shared_ptr<decoder_record> record;
    std::unique_ptr<video_track> track;
};

// Polls until `done` holds or two seconds pass.
template <class F>
bool eventually(F done)
{
    // The steady clock is not affected by changes to the system time. The condition is tested
    // before the deadline, so it runs at least once, on the calling thread.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Takes frames until one with a picture is due.
frame_ptr next_picture(video_track& track)
{
    // The result of the polling is ignored: after a timeout the last empty frame is returned,
    // which is why callers check is_empty. Nothing here decodes, so in the synchronous tests
    // update has to queue the picture first. Empty frames met on the way are taken and thrown
    // away.
    frame_ptr f;
    eventually([&] {
        f = track.get_current_frame();
        return !f->is_empty();
    });
    return f;
}

// Threads of the process. A sanitizer (ThreadSanitizer) starts a thread of
// its own along with the process's first other thread; one thread started
// and joined before the first count brings it in, so counts differ only by
// the threads under test.
std::size_t thread_count()
{
    // A static local is initialized once, on the first call, so the extra thread is started and
    // joined before the first count and not again.
    static const bool sanitizer_thread_started = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)sanitizer_thread_started;
    // Linux lists one directory here for each thread of the calling process, so the number of
    // entries is the number of threads.
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// --- the track, decoded synchronously ---

TEST(video_track, play_starts_at_the_least_of_duration_end_and_start)
{
    struct row {
        std::uint64_t duration, start, end, expected;
    };
    // The position sought is the smallest of the three values: 5 s to 3 s in a 10 s video gives 3
    // s, and a start of 5 s in a 1 s video gives 1 s. With no_end the end sets no limit.
    for (const row& r : {row{10 * seconds, 5 * seconds, 3 * seconds, 3 * seconds}, row{0, 0, video_track::no_end, 0},
                         row{10 * seconds, 2 * seconds, video_track::no_end, 2 * seconds},
                         row{1 * seconds, 5 * seconds, video_track::no_end, 1 * seconds}}) {
        scripted_track t(r.duration, 40 * ms);
        t.track->play(r.start, r.end, false);
        EXPECT_EQ(t.record->read([](auto& rec) { return rec.seeks; }), std::vector<std::uint64_t>{r.expected});
    }

    // The frame at the start position is due at once.
    scripted_track t(10 * seconds, 40 * ms);
    // The end lies before the start, so playback begins at the end position, and one update is
    // enough to queue the frame there.
    t.track->play(5 * seconds, 3 * seconds, false);
    t.track->update(false);
    const auto f = t.track->get_current_frame();
    EXPECT_FALSE(f->is_empty());
    EXPECT_EQ(f->timestamp(), static_cast<std::int64_t>(3 * seconds));
}

TEST(video_track, decodes_one_frame_ahead_and_holds_frames_not_yet_due)
{
    // Ten seconds between frames keep the second one from becoming due while the test runs, so the
    // outcome does not hang on timing.
    scripted_track t(100 * seconds, 10 * seconds);
    t.track->play(0, video_track::no_end, false);
    t.track->update(false);
    EXPECT_EQ(t.track->get_current_frame()->timestamp(), 0);
    t.track->update(false); // the frame at 10 s
    t.track->update(false); // one is queued already: nothing decoded
    // Two of the three updates decoded: the frame at 0, which was taken, and the one at 10 s,
    // which still fills the queue.
    EXPECT_EQ(t.record->read([](auto& r) { return r.decoded; }), 2);
    EXPECT_TRUE(t.track->get_current_frame()->is_empty());
}

TEST(video_track, stopped_track_is_not_decoded_without_waiting_and_stop_drops_the_queue)
{
    // The track has not been played yet, and that counts as stopped for a plain update.
    scripted_track t(100 * seconds, 10 * seconds);
    t.track->update(false);
    EXPECT_EQ(t.record->read([](auto& r) { return r.decoded; }), 0);
    t.track->update(true); // waiting decodes whatever the state
    EXPECT_EQ(t.record->read([](auto& r) { return r.decoded; }), 1);

    t.track->play(0, video_track::no_end, false);
    t.track->stop();
    EXPECT_FALSE(t.track->is_playing());
    // The frame decoded by the waiting update is stamped 0 and would be due as soon as playback
    // starts, so an empty result shows that it was not kept.
    EXPECT_TRUE(t.track->get_current_frame()->is_empty());
    EXPECT_EQ(t.record->read([](auto& r) { return r.stopped; }), 1);
}

TEST(video_track, empty_frame_is_dropped_unless_it_ends_the_stream)
{
    scripted_track t(100 * seconds, 10 * seconds, true);
    t.track->play(0, video_track::no_end, false);
    t.track->update(false);
    t.track->update(false);
    // A queued frame would have made the second update skip its decoding, as in the look-ahead
    // test, and the count would be 1.
    EXPECT_EQ(t.record->read([](auto& r) { return r.decoded; }), 2) << "nothing was queued";
    EXPECT_TRUE(t.track->get_current_frame()->is_empty());
}

TEST(video_track, end_of_stream_stops_or_loops)
{
    for (const bool looped : {false, true}) {
        SCOPED_TRACE(looped);
        // Three frames at 0, 1000 and 2000 microseconds, so the real time spent waiting for them
        // is a few milliseconds.
        scripted_track t(3 * ms, 1 * ms);
        t.track->play(0, video_track::no_end, looped);
        std::vector<std::int64_t> taken;
        for (int i = 0; i < 3; ++i) {
            // One update per picture, and before it: next_picture waits for a queued frame to fall
            // due but does not decode one.
            t.track->update(false);
            taken.push_back(next_picture(*t.track)->timestamp());
        }
        EXPECT_EQ(taken, (std::vector<std::int64_t>{0, 1000, 2000}));
        t.track->update(false); // the end marker
        // Reaching the marker ends playback unless the track loops, and this is already visible
        // after the update, before the marker is taken.
        EXPECT_EQ(t.track->is_playing(), looped);
        if (looped) {
            // The decoder went back to the start and the clock restarted.
            EXPECT_EQ(t.record->read([](auto& r) { return r.seeks; }), (std::vector<std::uint64_t>{0, 0}));
            // The marker is stale against the restarted clock and dropped.
            EXPECT_TRUE(t.track->get_current_frame()->is_empty());
            t.track->update(false);
            const auto first = next_picture(*t.track);
            EXPECT_FALSE(first->is_empty());
            EXPECT_EQ(first->timestamp(), 0);
        } else {
            // Taken directly, since next_picture would discard the marker as an empty frame and
            // then wait for its timeout. The marker can be fetched although the track no longer
            // plays.
            const auto marker = t.track->get_current_frame();
            EXPECT_EQ(marker->timestamp(), video_track::frame::p_impl::end_of_stream);
            EXPECT_TRUE(marker->is_empty());
        }
    }
}

TEST(video_track, resume_continues_from_the_position_at_pause)
{
    scripted_track t(100 * seconds, 300 * ms);
    t.track->play(0, video_track::no_end, false);
    t.track->update(false);
    EXPECT_EQ(t.track->get_current_frame()->timestamp(), 0);
    t.track->pause();
    t.track->pause();
    // The second pause finds the track paused already and does not reach the decoder.
    EXPECT_EQ(t.record->read([](auto& r) { return r.paused; }), 1);
    // Longer than the 300 ms step: if the clock ran on during the pause, the next frame would be
    // due right after the resume and the check for an empty frame would fail.
    std::this_thread::sleep_for(400ms);
    t.track->resume();
    // Past the playback time at which frame 0 was taken, so the clock has
    // not gone back.
    std::this_thread::sleep_for(100ms);
    // The clock stands near 100 ms here, which leaves about 200 ms of slack before the queued
    // frame falls due. Changing the sleeps or the step must keep that gap.
    t.track->update(false); // the frame at 300 ms
    EXPECT_TRUE(t.track->get_current_frame()->is_empty()) << "the pause did not count as playback time";
    const auto later = next_picture(*t.track);
    EXPECT_FALSE(later->is_empty());
    EXPECT_EQ(later->timestamp(), static_cast<std::int64_t>(300 * ms));
}

TEST(video_track, placeholder_decoder_reports_failure_and_yields_empty_frames)
{
    for (const bool by_descriptor : {false, true}) {
        int calls = 0;
        // Starts as true so that the check for false proves the callback was given false, not
        // merely that it was left alone.
        bool loaded = true;
        auto callback = [&](bool ok) { ++calls, loaded = ok; };
        auto track = by_descriptor ? video_track::create(7, callback, 0) : video_track::create("v.mp4", callback, 1);
        // The failure is reported before create returns, so the callback may capture locals by
        // reference.
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(loaded);
        EXPECT_EQ(track->decoder().decoding_state(), video_track::p_impl::state_nothing_to_decode);
        // A track without a working decoder can still be played and updated; it yields empty
        // frames instead of failing.
        track->play(0, video_track::no_end, true);
        track->update(true);
        track->update(false);
        EXPECT_TRUE(track->get_current_frame()->is_empty());
    }
    // A null callback becomes an empty std::function, and calling that throws. The exception
    // leaves create, since the report is made inside it.
    EXPECT_THROW(video_track::create("v.mp4", nullptr, 0), std::bad_function_call);
}

// --- the player and its notifier thread ---

TEST(video_player, notifier_thread_runs_with_the_player_and_stops_cleanly)
{
    // Counted before the player exists, because its constructor already starts the thread.
    const std::size_t before = thread_count();
    {
        zvl::video_player player;
        EXPECT_EQ(thread_count(), before + 1);
        player.resume(); // running already
        EXPECT_EQ(thread_count(), before + 1);

        scripted_track t(100 * seconds, 10 * seconds);
        // The player takes ownership and returns a plain pointer, usable as long as the player
        // holds the track. From here on t is good for its record alone.
        video_track* track = player.add_track(std::move(t.track));
        track->play(0, video_track::no_end, false);
        EXPECT_TRUE(eventually([&] { return t.record->read([](auto& r) { return r.decoded; }) >= 1; }))
            << "the thread decodes without being driven";

        player.pause();
        player.pause();
        // Compared without polling, so pause has to return after the thread has ended, not merely
        // after asking it to stop.
        EXPECT_EQ(thread_count(), before);
        EXPECT_FALSE(track->is_playing());
        // Pausing the player pauses its playing track too, and the repeated call does not reach
        // the decoder a second time.
        EXPECT_EQ(t.record->read([](auto& r) { return r.paused; }), 1);

        player.resume();
        EXPECT_EQ(thread_count(), before + 1);
        EXPECT_TRUE(track->is_playing());
        // The frame at 0 was decoded before the pause but not taken, so it is there to be shown
        // once playback goes on.
        EXPECT_FALSE(next_picture(*track)->is_empty());
    }
    // The player's destructor has to wait for its thread as well, or the count would still be one
    // higher.
    EXPECT_EQ(thread_count(), before);
}

// Hosts pause and play from several threads at once, as a listener does
// beside a host thread: every call returns, and the step taken last decides
// whether one notifier thread runs or none.
TEST(video_player, pause_and_resume_from_several_threads_leave_one_thread_or_none)
{
    const std::size_t before = thread_count();
    zvl::video_player player;
    scripted_track t(100 * seconds, 10 * seconds);
    video_track* track = player.add_track(std::move(t.track));
    track->play(0, video_track::no_end, false);

    constexpr int threads = 4;
    constexpr int rounds = 50;
    // Each thread's last call is the given one; all start together.
    auto race = [&](bool end_paused) {
        // Releases the callers together, so that their 200 pause and resume pairs overlap instead
        // of running one thread after another.
        std::barrier start(threads);
        std::vector<std::thread> callers;
        for (int i = 0; i < threads; ++i)
            callers.emplace_back([&] {
                start.arrive_and_wait();
                for (int round = 0; round < rounds; ++round) {
                    player.pause();
                    player.resume();
                }
                // Every resume is now followed by a pause from the same thread, so the last step
                // overall is a pause however the threads interleave. Without this call the last
                // step is a resume for the same reason.
                if (end_paused)
                    player.pause();
            });
        for (auto& caller : callers)
            caller.join();
    };

    race(false);
    EXPECT_EQ(thread_count(), before + 1);
    EXPECT_TRUE(track->is_playing());
    EXPECT_FALSE(next_picture(*track)->is_empty()) << "the running thread decodes";

    race(true);
    EXPECT_EQ(thread_count(), before);
    EXPECT_FALSE(track->is_playing());

    player.resume();
    EXPECT_EQ(thread_count(), before + 1);
    EXPECT_TRUE(track->is_playing());
}

TEST(video_player, thread_sleeps_while_no_track_wants_a_frame)
{
    zvl::video_player player;
    scripted_track stopped(10 * seconds, 40 * ms);
    scripted_track waiting(100 * seconds, 10 * seconds); // its next frame is not due for 10 s
    player.add_track(std::move(stopped.track));
    video_track* track = player.add_track(std::move(waiting.track));
    track->play(0, video_track::no_end, false);
    EXPECT_EQ(next_picture(*track)->timestamp(), 0);
    // Waits until the frame at 10 s is queued; otherwise its decoding could fall into the measured
    // interval and change the count.
    EXPECT_TRUE(eventually([&] { return waiting.record->read([](auto& r) { return r.decoded; }) == 2; }));

    // std::clock gives the processor time of the whole process, so it includes the notifier
    // thread. This thread sleeps meanwhile; a thread spinning for the 200 ms would use up to 0.2
    // s, ten times the limit.
    const std::clock_t cpu_before = std::clock();
    std::this_thread::sleep_for(200ms);
    const double cpu_seconds = double(std::clock() - cpu_before) / CLOCKS_PER_SEC;
    EXPECT_LT(cpu_seconds, 0.02) << "the notifier thread keeps running";
    EXPECT_EQ(waiting.record->read([](auto& r) { return r.decoded; }), 2);
    EXPECT_EQ(stopped.record->read([](auto& r) { return r.decoded; }), 0);
}

TEST(video_player, play_five_to_three_seconds_starts_at_three)
{
    zvl::video_player player;
    scripted_track t(10 * seconds, 40 * ms);
    video_track* track = player.add_track(std::move(t.track));
    track->play(5 * seconds, 3 * seconds, false);
    const auto first = next_picture(*track);
    EXPECT_FALSE(first->is_empty());
    EXPECT_EQ(first->timestamp(), static_cast<std::int64_t>(3 * seconds));
    // The first seek is already at the reduced position: the decoder is not sent to 5 s
    // beforehand.
    EXPECT_EQ(t.record->read([](auto& r) { return r.seeks.front(); }), 3 * seconds);
}

TEST(video_player, looped_track_plays_again_from_its_start)
{
    zvl::video_player player;
    scripted_track t(60 * ms, 20 * ms);
    video_track* track = player.add_track(std::move(t.track));
    track->play(0, video_track::no_end, true);
    std::vector<std::int64_t> taken;
    EXPECT_TRUE(eventually([&] {
        const auto f = track->get_current_frame();
        if (!f->is_empty())
            taken.push_back(f->timestamp());
        // A frame stamped 0 comes up once per round, so three of them mean two completed loops.
        // Counting just these lets the test pass even when a later frame of a round is missed.
        return std::count(taken.begin(), taken.end(), 0) >= 3;
    }));
    EXPECT_TRUE(track->is_playing());
    const auto seeks = t.record->read([](auto& r) { return r.seeks; });
    // One seek from play and one for each return to the start; the running thread may have added
    // more by now.
    EXPECT_GE(seeks.size(), 3u);
    EXPECT_TRUE(std::all_of(seeks.begin(), seeks.end(), [](auto s) { return s == 0; }));
}

TEST(video_player, removed_track_is_destroyed_by_the_next_pass)
{
    zvl::video_player player;
    scripted_track thread_pass(10 * seconds, 40 * ms);
    scripted_track update_pass(10 * seconds, 40 * ms);
    // Stops the notifier thread, so that no pass runs between removing a track and checking that
    // it still exists.
    player.pause();
    video_track* a = player.add_track(std::move(thread_pass.track));
    video_track* b = player.add_track(std::move(update_pass.track));

    // A waiting pass decodes a frame even for tracks that are not playing, just as the track's own
    // update does.
    EXPECT_TRUE(player.update_tracks(true));
    EXPECT_EQ(update_pass.record->read([](auto& r) { return r.decoded; }), 1);

    // Removal marks the track and leaves its destruction to the next pass. The pointer must not be
    // used once that pass may have run.
    player.remove_track(b);
    EXPECT_FALSE(update_pass.record->read([](auto& r) { return r.destroyed; }));
    player.update_tracks(false);
    EXPECT_TRUE(update_pass.record->read([](auto& r) { return r.destroyed; }));

    player.remove_track(a);
    EXPECT_FALSE(thread_pass.record->read([](auto& r) { return r.destroyed; }));
    player.resume();
    EXPECT_TRUE(eventually([&] { return thread_pass.record->read([](auto& r) { return r.destroyed; }); }));
    // The thread is stopped again before the last pass is driven by hand; with both tracks gone,
    // that pass returns false.
    player.pause();
    EXPECT_FALSE(player.update_tracks(false));
}

TEST(video_player, tracks_left_at_destruction_are_destroyed)
{
    // Declared outside the block so that the record can still be read after the player is gone.
    // The track loops and is still playing at that moment.
    scripted_track t(10 * seconds, 40 * ms);
    {
        zvl::video_player player;
        player.add_track(std::move(t.track))->play(0, video_track::no_end, true);
        EXPECT_TRUE(eventually([&] { return t.record->read([](auto& r) { return r.decoded; }) >= 1; }));
    }
    EXPECT_TRUE(t.record->read([](auto& r) { return r.destroyed; }));
}

} // namespace
