/*
 * Drives an effect player through offline processing, with a recording fake in place of the real
 * effect. A camera image is wrapped in frame data, goes through one or more recognizer passes in
 * process_video_frame, and the result is drawn and converted by draw_video_frame; process_image
 * does the whole cycle in one call. Video calls are valid only between a start and a stop, and
 * many tests check what state the player is left in. The probe feature records the passes from
 * inside the recognizer, while the shared world object records the effect's calls and sets the
 * pixel format the fake claims to have written.
 */
#include "player_test_support.hpp"

#include <zvl/audio_player/video_player.hpp>
#include <zvl/audio_player/video_track.hpp>
#include <zvl/interfaces/recognizer.hpp>
#include <zvl/test_support/sound_files.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/zor_recognition_result.hpp>
#include <zvl/utils/errors.hpp>
#include <zvl/test_support/error_text.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zvl {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using pf = interfaces::pixel_format;

// Messages are compared by this beginning and by their ending, so whatever stands between the two
// is not checked.
constexpr const char* report_prefix = "At libs/effect_player/zvl/effect_player/effect_player:";

// What the probe publishes on each frame it sees.
enum class probe_result { none, face, lost_face, hand };

// A caller-added feature: notes, for every frame it sees, whether the
// heavy feature is active, and publishes the result a test asks for.
class probe_feature final : public interfaces::feature {
public:
    // The engine is kept by reference and has to outlive every pass of the probe.
    probe_feature(recognizer::impl& engine, unsigned long heavy) : m_engine(engine), m_heavy(heavy) {}

    unsigned long get_id() const override { return 0x70726f6265; }
    std::string get_name() const override { return "probe"; }
    bool get_aux_flag() const override { return false; }
    void clean() override {}
    // One pass goes through four steps in a fixed order: report entry and wait while held, throw
    // if asked, record the pass, publish the result. A held pass has therefore recorded nothing
    // yet, and a throwing one never does.
    void process(const std::shared_ptr<interfaces::frame_data>& given) override
    {
        const auto frame = library_frame(given, "test");
        {
            std::unique_lock lock(m_mutex);
            // Entry is announced before the wait, so wait_entered can return while the pass is
            // still held. Waiting gives up the mutex, which lets release and the two readers get
            // in.
            ++m_entered;
            m_cv.notify_all();
            m_cv.wait(lock, [&] { return !m_hold; });
        }
        if (m_throw)
            throw std::runtime_error("probe failed");
        // Safe here: the processing thread holds no recognizer lock while
        // it waits for a pass (a stop holds one while it waits for us).
        const bool heavy = reads_features.load() && m_engine.active_features().contains(m_heavy);
        {
            // The mutex is taken only now, after the engine was asked for its active features, so
            // the probe never holds its own lock while calling into the recognizer. With
            // reads_features off the engine is not asked at all and the pass is recorded as false.
            std::lock_guard lock(m_mutex);
            m_passes.push_back(heavy);
            m_numbers.push_back(frame->frame_number);
        }
        switch (result.load()) {
        case probe_result::none:
            break;
        case probe_result::face:
        case probe_result::lost_face: {
            // The recognizer may have made the frame's result already.
            auto* tracked = frame->find_event<zor_recognition_result>();
            // The pointer is looked up again after adding, because the event was handed over to
            // the frame and the frame's own one is to be edited.
            if (!tracked) {
                frame->add_event(make_event<zor_recognition_result>());
                tracked = frame->find_event<zor_recognition_result>();
            }
            // Leaves exactly one face, whatever the recognizer had found, so front() is valid. A
            // lost face is still an entry in the list, only with detected at 0, which is a
            // different case from publishing nothing.
            tracked->faces.resize(1);
            tracked->faces.front().detected = result.load() == probe_result::face ? 1 : 0;
            break;
        }
        case probe_result::hand:
            frame->add_event(make_event<hand_skelet_result>());
            break;
        }
    }
    void postprocess(const std::shared_ptr<interfaces::frame_data>&,
                     const std::shared_ptr<interfaces::frame_data>&) override
    {}

    // Hands out a copy made under the lock, so a test can walk it while further passes are
    // running.
    std::vector<bool> passes()
    {
        std::lock_guard lock(m_mutex);
        return m_passes;
    }
    std::vector<std::uint64_t> numbers()
    {
        std::lock_guard lock(m_mutex);
        return m_numbers;
    }
    // Has to be called before the frame is handed over; a pass that is already beyond the gate is
    // not stopped.
    void hold()
    {
        std::lock_guard lock(m_mutex);
        m_hold = true;
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_hold = false;
        m_cv.notify_all();
    }
    // The entry count is never reset, so this returns at once after the first pass of the probe's
    // life. It is useful only for the first held pass in a test.
    void wait_entered()
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return m_entered > 0; });
    }

    // These three switches are atomic because the test sets them on its own thread while a pass
    // may read them on the recognizer's.
    std::atomic<probe_result> result{probe_result::none};
    std::atomic<bool> m_throw{false};
    std::atomic<bool> reads_features{true};

private:
    recognizer::impl& m_engine;
    unsigned long m_heavy;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_hold = false;
    int m_entered = 0;
    std::vector<bool> m_passes;
    std::vector<std::uint64_t> m_numbers;
};

// A player with a current (fake) effect in video-processing mode, the
// probe and one heavy feature (body segmentation, left out of light
// passes) active.
class offline_test : public test::player_test {
protected:
    // The order counts: the probe needs the heavy feature's id, and it has to be added to the
    // engine before set_features can name it. The active set is then read back from the engine
    // instead of assumed, and later tests compare against that copy to see that light passes left
    // no trace.
    void SetUp() override
    {
        player_test::SetUp();
        player->surface_created(64, 48);
        player->draw();
        auto& engine = player->recognizer_engine();
        heavy = static_cast<unsigned long>(interfaces::recognizer::get_feature_id(interfaces::feature_id::body));
        probe = std::make_shared<probe_feature>(engine, heavy);
        engine.add_feature(probe, {});
        engine.set_features({heavy, probe->get_id()});
        full_set = engine.active_features();
        ASSERT_TRUE(full_set.contains(heavy));
        ASSERT_TRUE(full_set.contains(probe->get_id()));
    }

    // A test that ended while the probe was held would leave a recognizer pass waiting forever,
    // and the shutdown with it, so the gate is opened before the player goes away.
    void TearDown() override
    {
        probe->release();
        player_test::TearDown();
    }

    // Makes a new frame on each call, holding just the image and a timestamp. Its other fields
    // stay at their defaults, so anything else found in a result came from the processing.
    std::shared_ptr<frame_data> frame_of(const full_image_t& image, std::int64_t timestamp = 7)
    {
        auto frame = std::make_shared<frame_data>();
        frame->add_event(make_event<full_image_t>(image));
        frame->timestamp = timestamp;
        return frame;
    }

    unsigned long heavy = 0;
    std::shared_ptr<probe_feature> probe;
    std::set<unsigned long> full_set;
    full_image_t image = test::rgba_image(64, 48);
};

// A player whose effect was never loaded (no surface).
class offline_without_effect_test : public test::player_test {};

using test::error_of;

// --- Modes ---

TEST_F(offline_without_effect_test, video_processing_without_an_effect_fails_and_stop_returns_to_realtime)
{
    // Caught by hand because the test needs the exception's domain as well as its text.
    try {
        player->start_video_processing(64, 48, camera_orientation::deg_0, false, true);
        FAIL() << "started without an effect";
    } catch (const zvl::runtime_error& e) {
        EXPECT_EQ(e.domain, "EffectPlayer");
        EXPECT_THAT(e.what(), StartsWith(report_prefix));
        EXPECT_THAT(e.what(), EndsWith(". \"Start video processing\" without active effect context attempt"));
    }
    // The failed start leaves video mode on: the caller stops it.
    EXPECT_THAT(error_of<std::logic_error>(
                    [&] { player->start_video_processing(64, 48, camera_orientation::deg_0, false, true); }),
                EndsWith(". Video processing was already started"));
    // This stop succeeds although the start threw, which shows that the mode was on; the next stop
    // is refused because nothing is left to stop.
    player->stop_video_processing(false);
    EXPECT_THAT(error_of<std::logic_error>([&] { player->stop_video_processing(false); }),
                EndsWith(". `start_video_processing` was not called"));
}

TEST_F(offline_test, operations_outside_video_processing_are_refused)
{
    const std::array<std::function<void()>, 3> calls{
        [&] { player->stop_video_processing(false); },
        [&] { player->draw_video_frame(frame_of(image), 1, pf::rgba); },
        [&] { player->process_video_frame(frame_of(image)); },
    };
    for (const auto& call : calls) {
        auto text = error_of<std::logic_error>(call);
        EXPECT_THAT(text, StartsWith(report_prefix));
        EXPECT_THAT(text, EndsWith(". `start_video_processing` was not called"));
    }
}

TEST_F(offline_test, start_sizes_the_effect_for_the_video_and_stop_restores_the_player_sizes)
{
    // Drops the calls recorded during set-up, since the list below has to match in full and in
    // order.
    world.clear();
    player->start_video_processing(64, 48, camera_orientation::deg_90, false, true);
    EXPECT_THAT(error_of<std::logic_error>(
                    [&] { player->start_video_processing(64, 48, camera_orientation::deg_0, false, true); }),
                EndsWith(". Video processing was already started"));
    player->stop_video_processing(true);
    // The first four calls belong to the start: the frame time is set to the largest 64-bit value
    // and the quarter turn swaps 64x48 to 48x64. The last four belong to the stop, which sets the
    // time to 0 and brings 64x48 back. The refused second start adds no call.
    EXPECT_THAT(world.calls(),
                ::testing::ElementsAre("[] run_render_tasks", "[] set_frame_time 18446744073709551615",
                                       "[] set_effect_size 48x64", "[] surface_changed 48x64", "[] run_render_tasks",
                                       "[] set_frame_time 0", "[] set_effect_size 64x48", "[] surface_changed 64x48"));
    // Realtime again: pushed frames are recognized.
    auto before = probe->passes().size();
    player->push_frame(image);
    // A pushed frame is recognized in the background, so the count is polled.
    EXPECT_TRUE(test::eventually([&] { return probe->passes().size() > before; }));
}

// --- Passes ---

struct pass_case {
    // An empty value passes no number, leaving the player to choose how many passes to make.
    std::optional<std::int32_t> passes;
    probe_result result;
    // Expected number of passes without the heavy feature; the next field counts those with it.
    int light;
    int full;
};

class pass_count_test : public offline_test, public ::testing::WithParamInterface<pass_case> {};

TEST_P(pass_count_test, light_passes_until_the_tracker_settles_then_two_full_ones)
{
    const auto& c = GetParam();
    // The probe publishes the same result on every pass, so a case stands for a tracker that
    // always sees, or never sees, its target.
    probe->result = c.result;
    player->start_video_processing(64, 48, camera_orientation::deg_0, false, true);
    auto result = player->process_video_frame(frame_of(image, 42), c.passes);
    player->stop_video_processing(false);

    auto passes = probe->passes();
    int light = static_cast<int>(std::count(passes.begin(), passes.end(), false));
    int full = static_cast<int>(std::count(passes.begin(), passes.end(), true));
    EXPECT_EQ(light, c.light);
    EXPECT_EQ(full, c.full);
    // Light passes come first, and each pass is a frame of its own.
    EXPECT_TRUE(std::is_sorted(passes.begin(), passes.end()));
    // A set drops duplicates, so equal sizes mean that no two passes shared a frame number.
    auto numbers = probe->numbers();
    EXPECT_EQ(std::set<std::uint64_t>(numbers.begin(), numbers.end()).size(), numbers.size());
    const frame_data& out = test::own(result);
    // With zero or negative passes the call still returns a frame, not null, but a blank one:
    // number 0, timestamp -1 and no image.
    if (passes.empty()) {
        EXPECT_EQ(out.frame_number, 0u);
        EXPECT_EQ(out.timestamp, -1);
        EXPECT_EQ(out.find_event<full_image_t>(), nullptr);
    } else {
        // The returned frame is the one from the last pass, and it carries the timestamp of the
        // frame that was given.
        EXPECT_EQ(out.frame_number, numbers.back());
        EXPECT_EQ(out.timestamp, 42);
        EXPECT_NE(out.find_event<full_image_t>(), nullptr);
    }
    // Light passes switch the heavy feature off for a while; the full set has to be back when the
    // call returns.
    EXPECT_EQ(player->recognizer_engine().active_features(), full_set);
}

// Asking for 10 passes with a face uses them all, as 8 light and 2 full. With nothing found, or
// only a lost face, the light ones end after 3, so 5 run in total. A single pass is a full one,
// and with no number given a face leads to 1 light and 2 full.
INSTANTIATE_TEST_SUITE_P(
    offline, pass_count_test,
    ::testing::Values(pass_case{1, probe_result::face, 0, 1}, pass_case{0, probe_result::face, 0, 0},
                      pass_case{-3, probe_result::face, 0, 0}, pass_case{std::nullopt, probe_result::face, 1, 2},
                      pass_case{10, probe_result::face, 8, 2}, pass_case{10, probe_result::none, 3, 2},
                      pass_case{10, probe_result::lost_face, 3, 2},
                      // A hand keeps the tracker counting as settled.
                      pass_case{10, probe_result::hand, 8, 2}));

// The probe's own message does not reach the caller, which gets the player's error about a missing
// processed frame instead.
TEST_F(offline_test, a_failing_pass_raises_and_leaves_the_full_feature_set)
{
    probe->m_throw = true;
    player->start_video_processing(64, 48, camera_orientation::deg_0, false, true);
    EXPECT_EQ(error_of<std::runtime_error>([&] { player->process_video_frame(frame_of(image), 10); }),
              "No processed frame from the recognizer");
    EXPECT_EQ(player->recognizer_engine().active_features(), full_set);
    probe->m_throw = false;
    // The same video session goes on after the failure, without a new start. The failed call threw
    // before the probe recorded anything, so the 3 light passes counted below all come from this
    // call.
    player->process_video_frame(frame_of(image), 10);
    auto passes = probe->passes();
    EXPECT_EQ(std::count(passes.begin(), passes.end(), false), 3);
    player->stop_video_processing(false);
}

TEST_F(offline_test, concurrent_frames_are_refused_while_one_is_processed)
{
    player->start_video_processing(64, 48, camera_orientation::deg_0, false, true);
    // The gate is closed before the first call starts and the test waits until a pass is inside
    // it. Only then is the first call certain to be still running when the second one arrives.
    probe->hold();
    auto first = std::async(std::launch::async, [&] { return player->process_video_frame(frame_of(image), 1); });
    probe->wait_entered();
    // The refusal has to come at once. If this call waited for its turn it would never return,
    // since the probe is released further down on this same thread.
    auto text = error_of<std::logic_error>([&] { player->process_video_frame(frame_of(image), 1); });
    EXPECT_THAT(text, StartsWith(report_prefix));
    EXPECT_THAT(text, EndsWith(". `process_video_frame` doesn't support concurent invocations"));
    probe->release();
    // The refused call must not disturb the first one; get() would also rethrow an error from it.
    EXPECT_NE(first.get(), nullptr);
    player->stop_video_processing(false);
}

// Entering video mode while a realtime frame is still being recognized: the
// frame's chain ends by handing it to the frame-data listeners, which must
// not wait for the entering call.
struct entry_case {
    const char* name;
    std::function<void(effect_player&, const full_image_t&)> enter;
    // Whether the call leaves the player in video mode.
    bool stays;

    // GoogleTest finds this by argument-dependent lookup and prints the case's name in place of
    // the raw bytes of the struct.
    friend void PrintTo(const entry_case& c, std::ostream* out) { *out << c.name; }
};

class realtime_frame_in_flight_test : public offline_test, public ::testing::WithParamInterface<entry_case> {};

TEST_P(realtime_frame_in_flight_test, entering_video_mode_waits_for_it_without_a_deadlock)
{
    struct counting_listener final : interfaces::frame_data_listener {
        // Called from the frame's own chain, not by the test thread, hence the atomic counter.
        void on_frame_data_processed(const std::shared_ptr<interfaces::frame_data>&) override { ++frames; }
        std::atomic<int> frames{0};
    };
    auto listener = std::make_shared<counting_listener>();
    player->add_frame_data_listener(listener);
    // Needed by the process_image case, which goes on to draw and convert the pixels.
    world.video_answer = static_cast<std::int32_t>(pf::rgba);
    // The entering call may hold a recognizer lock while it waits for this frame. If the probe
    // asked for the active features then, the two would wait for each other and the probe itself
    // would cause the deadlock.
    probe->reads_features = false;
    probe->hold();
    // The realtime frame is known to be inside the recognizer before the mode change begins, so
    // the two do overlap.
    player->push_frame(image);
    probe->wait_entered();

    auto entered = std::async(std::launch::async, [&] { GetParam().enter(*player, image); });
    // Time for the call to reach the recognizer's stop before the chain goes on.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    probe->release();
    // A deadlock cannot be undone: the test then ends at its time limit.
    ASSERT_EQ(entered.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "deadlock";
    // Rethrows an exception from the entering call, which the wait above does not show.
    entered.get();
    EXPECT_GE(listener->frames.load(), 1) << "the realtime frame reached the listener";
    if (GetParam().stays)
        player->stop_video_processing(false);
}

// The last argument builds the test names from the cases, so each name may contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    offline, realtime_frame_in_flight_test,
    ::testing::Values(entry_case{"start_video_processing",
                                 [](effect_player& p, const full_image_t&) {
                                     p.start_video_processing(64, 48, camera_orientation::deg_0, false, true);
                                 },
                                 true},
                      entry_case{"process_image",
                                 [](effect_player& p, const full_image_t& image) { p.process_image(image, pf::rgba); },
                                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(offline_test, a_frame_without_a_camera_image_is_refused_before_anything_else)
{
    player->start_video_processing(64, 48, camera_orientation::deg_0, false, true);
    // Three passes are asked for, yet the probe must see none: the missing image is noticed before
    // the recognizer is given anything.
    auto text = error_of<std::logic_error>([&] { player->process_video_frame(std::make_shared<frame_data>(), 3); });
    EXPECT_THAT(text, EndsWith(". Image is null in frame data: input_image"));
    EXPECT_TRUE(probe->passes().empty());
    player->stop_video_processing(false);
}

// --- Drawing and conversion ---

struct conversion_case {
    // The format the fake effect reports for the pixels it wrote; the next field is the one the
    // caller asks for.
    pf written;
    pf wanted;
    // Where each output byte comes from in the written pixel.
    std::array<int, 4> from;
};

class conversion_test : public offline_test, public ::testing::WithParamInterface<conversion_case> {};

TEST_P(conversion_test, pixels_are_rearranged_to_the_asked_format)
{
    const auto& c = GetParam();
    // Only the reported format changes from case to case. The fake writes the same bytes each
    // time, so the result depends on the rearrangement alone.
    world.video_answer = static_cast<std::int32_t>(c.written);
    player->start_video_processing(64, 48, camera_orientation::deg_0, false, true);
    auto processed = player->process_video_frame(frame_of(image), 1);
    data_t pixels = player->draw_video_frame(processed, 1000, c.wanted);
    player->stop_video_processing(false);

    ASSERT_EQ(pixels.size, 64u * 48 * 4);
    for (std::size_t i : {std::size_t{0}, std::size_t{5}, std::size_t{64 * 48 - 1}}) {
        // The fake effect writes pixel i as the bytes i, 1, 2, 3, with i cut to eight bits, so the
        // last pixel, 3071, starts with 255. For RGBA to ARGB the order {3, 0, 1, 2} turns pixel 5
        // from 5, 1, 2, 3 into 3, 5, 1, 2.
        const std::array<std::uint8_t, 4> source{std::uint8_t(i), 1, 2, 3};
        for (int b = 0; b < 4; ++b)
            ASSERT_EQ(pixels.data[i * 4 + b], source[c.from[b]]) << "pixel " << i << " byte " << b;
    }
}

INSTANTIATE_TEST_SUITE_P(offline, conversion_test,
                         ::testing::Values(conversion_case{pf::rgba, pf::rgba, {0, 1, 2, 3}},
                                           conversion_case{pf::rgba, pf::bgra, {2, 1, 0, 3}},
                                           conversion_case{pf::bgra, pf::rgba, {2, 1, 0, 3}},
                                           conversion_case{pf::argb, pf::rgba, {1, 2, 3, 0}},
                                           conversion_case{pf::rgba, pf::argb, {3, 0, 1, 2}},
                                           conversion_case{pf::bgra, pf::argb, {3, 2, 1, 0}},
                                           conversion_case{pf::argb, pf::bgra, {3, 2, 1, 0}}));

TEST_F(offline_test, formats_that_cannot_be_produced_raise_after_the_draw)
{
    player->start_video_processing(64, 48, camera_orientation::deg_0, false, true);
    auto processed = player->process_video_frame(frame_of(image), 1);
    world.video_answer = static_cast<std::int32_t>(pf::rgba);
    world.clear();
    EXPECT_THAT(error_of<std::invalid_argument>([&] { player->draw_video_frame(processed, 1000, pf::rgb); }),
                EndsWith(". Unssupported output format. Supported \"bgra, argb\""));
    // The refused format does not prevent the draw: the effect was drawn once at time 1000, and
    // the error came from the conversion after it.
    EXPECT_EQ(world.count("[] draw_video_frame 64x48 1000"), 1u);
    // Here the wanted format is fine and the one reported by the effect is not, which gives a
    // different message.
    world.video_answer = 5;
    EXPECT_THAT(error_of<std::invalid_argument>([&] { player->draw_video_frame(processed, 2000, pf::bgra); }),
                EndsWith(". Unssupported internal format."));
    // Values outside the enumeration are refused with their number in the text and without the
    // source prefix, hence the exact comparison.
    for (std::int32_t bad : {7, -1}) {
        EXPECT_EQ(
            error_of<std::invalid_argument>([&] { player->draw_video_frame(processed, 3000, static_cast<pf>(bad)); }),
            "Unexpected pixel format value: " + std::to_string(bad));
    }
    player->stop_video_processing(false);
}

TEST_F(offline_test, a_quarter_turned_video_draws_at_the_turned_size)
{
    world.video_answer = static_cast<std::int32_t>(pf::rgba);
    player->start_video_processing(64, 48, camera_orientation::deg_90, false, true);
    auto turned = test::rgba_image(64, 48);
    auto frame = std::make_shared<frame_data>();
    // The new image points into the pixels of turned, with rows of 64 * 4 = 256 bytes. Its release
    // callback frees nothing; it only carries a copy of turned for as long as the callback lives.
    frame->add_event(make_event<full_image_t>(
        full_image_t::create_bpc8(turned.get_base_ptr(), 64 * 4, 64, 48, pixel_buffer_format::bpc8_rgba,
                                  camera_orientation::deg_90, false, [keep = turned](std::uint8_t*) {})));
    auto processed = player->process_video_frame(frame, 1);
    world.clear();
    data_t pixels = player->draw_video_frame(processed, 5, pf::bgra);
    EXPECT_EQ(pixels.size, 48u * 64 * 4);
    // The byte count is 12,288 whichever way round the sides are, so the recorded call is what
    // shows the swapped size.
    EXPECT_EQ(world.count("[] draw_video_frame 48x64 5"), 1u);
    player->stop_video_processing(false);
}

// A decoder that counts how often its track is advanced; it yields no
// frame, so every advance asks it again.
class counting_decoder final : public video_track::p_impl {
public:
    // The counter is shared with the test because the decoder itself is moved into the track and
    // then into the player's videos, out of the test's reach.
    explicit counting_decoder(std::shared_ptr<std::atomic<int>> advances)
        : p_impl(0, [](bool) {}), m_advances(std::move(advances))
    {}
    std::unique_ptr<video_track::frame::p_impl> decode_next() override
    {
        ++*m_advances;
        return nullptr;
    }
    double get_floating_value() const override { return 0; }
    void seek_impl(std::uint64_t, bool) override {}

private:
    std::shared_ptr<std::atomic<int>> m_advances;
};

TEST_F(offline_test, video_tracks_advance_once_per_frame_time_and_always_after_a_start)
{
    world.video_answer = static_cast<std::int32_t>(pf::rgba);
    auto advances = std::make_shared<std::atomic<int>>(0);
    // The pointer is used on the next line, so the test has to end here if the effect has no
    // videos.
    ASSERT_NE(world.videos.load(), nullptr);
    world.videos.load()->add_track(std::make_unique<video_track>(std::make_unique<counting_decoder>(advances)));

    player->start_video_processing(64, 48, camera_orientation::deg_0, false, true);
    auto processed = player->process_video_frame(frame_of(image), 1);
    // Nothing but the draws advances the tracks while video is processed.
    const int at_start = advances->load();
    struct draw_step {
        std::uint64_t timestamp_ns;
        int advances;
    };
    // A time less than a microsecond after the last draw is its frame time.
    const draw_step steps[] = {{5'000, 1}, {5'000, 1}, {5'999, 1}, {7'000, 2}, {40'000'000, 3}};
    // The expected counts are running totals since the start. The draw at 5'999 is 999 nanoseconds
    // after 5'000 and still belongs to it, while 7'000 is 2'000 later and advances the track
    // again.
    for (const auto& step : steps) {
        player->draw_video_frame(processed, step.timestamp_ns, pf::rgba);
        EXPECT_EQ(advances->load() - at_start, step.advances) << "draw at " << step.timestamp_ns;
    }
    player->stop_video_processing(false);

    // The first draw after a new start advances even at the last time.
    player->start_video_processing(64, 48, camera_orientation::deg_0, false, true);
    processed = player->process_video_frame(frame_of(image), 1);
    // Read after the start and the processing, so that only the two draws below are counted. The
    // first advances although its time equals the last one before the stop, the second does not,
    // which makes 1.
    const int at_restart = advances->load();
    player->draw_video_frame(processed, 40'000'000, pf::rgba);
    player->draw_video_frame(processed, 40'000'000, pf::rgba);
    EXPECT_EQ(advances->load() - at_restart, 1);
    player->stop_video_processing(false);
}

TEST_F(offline_test, a_short_caller_buffer_is_replaced_not_overrun)
{
    world.video_answer = static_cast<std::int32_t>(pf::rgba);
    player->start_video_processing(64, 48, camera_orientation::deg_0, false, true);
    auto processed = player->process_video_frame(frame_of(image), 1);
    // Room for a single pixel. The data_t takes the array over and frees it through its deleter,
    // so small must not be used or freed here afterwards.
    auto* small = new std::uint8_t[4]();
    data_t pixels = player->draw_video_frame(processed, 1, pf::bgra,
                                             data_t(
                                                 small, [](std::uint8_t* p) { delete[] p; }, 4));
    EXPECT_EQ(pixels.size, 64u * 48 * 4);
    // Byte 6 is the third byte of pixel 1, red in BGRA. It comes from the first byte written for
    // that pixel, which is the pixel's index, 1. The check shows that the replacement buffer holds
    // converted pixels and not just the right size.
    EXPECT_EQ(pixels.data[6], 1);
    player->stop_video_processing(false);
}

// --- Still images ---

TEST_F(offline_test, process_image_runs_a_whole_cycle_and_returns_the_drawn_pixels)
{
    world.video_answer = static_cast<std::int32_t>(pf::rgba);
    // The input has three bytes for each pixel and the output four. The fill value does not show
    // up in the result, because the fake effect writes its own pixels.
    std::vector<std::uint8_t> pixels(64 * 48 * 3, 9);
    auto out = player->process_image(pixels, 64, 48, camera_orientation::deg_0, false, pf::rgb, pf::bgra);
    ASSERT_EQ(out.size(), 64u * 48 * 4);
    // Pixel 1 was written as 1, 1, 2, 3 in RGBA, so as BGRA it starts at byte 4 with 2, 1, 1, 3.
    EXPECT_EQ(out[4], 2);
    EXPECT_EQ(out[6], 1);
    // Five passes, the last two full ones, and realtime afterwards.
    auto passes = probe->passes();
    EXPECT_EQ(std::count(passes.begin(), passes.end(), true), 2);
    // The call ended its own video session, so there is none left to stop.
    EXPECT_THAT(error_of<std::logic_error>([&] { player->stop_video_processing(false); }), EndsWith("was not called"));

    data_t drawn = player->process_image(image, pf::rgba);
    EXPECT_EQ(drawn.size, 64u * 48 * 4);
}

struct bad_image_case {
    std::size_t bytes;
    std::int32_t width;
    std::int32_t height;
    // The formats are plain integers here so that a case can hold a value outside the enumeration.
    std::int32_t input;
    std::int32_t output;
    std::string error;
};

class bad_image_test : public offline_test, public ::testing::WithParamInterface<bad_image_case> {};

TEST_P(bad_image_test, bad_still_images_are_refused_and_the_player_stays_realtime)
{
    const auto& c = GetParam();
    std::vector<std::uint8_t> pixels(c.bytes, 1);
    std::string text;
    try {
        player->process_image(pixels, c.width, c.height, camera_orientation::deg_0, false, static_cast<pf>(c.input),
                              static_cast<pf>(c.output));
        // Gives a call that did not throw a text that matches none of the cases. The handler takes
        // any standard exception because the cases compare only the message.
        text = "no error";
    } catch (const std::exception& e) {
        text = e.what();
    }
    EXPECT_EQ(text, c.error);
    // The arguments are checked before any recognition, and the refusal leaves no video session
    // behind.
    EXPECT_TRUE(probe->passes().empty());
    EXPECT_THAT(error_of<std::logic_error>([&] { player->stop_video_processing(false); }), EndsWith("was not called"));
}

// A 64 by 64 image in format 1 needs 64 * 64 * 4 = 16,384 bytes, so 16,383 is the closest size
// that is refused. A zero or negative side is reported as zero size, even when there is data. The
// format cases come with enough bytes, so that only the format can be the cause.
INSTANTIATE_TEST_SUITE_P(
    offline, bad_image_test,
    ::testing::Values(bad_image_case{0, 64, 64, 1, 1, "Image can not be zero size"},
                      bad_image_case{64, 0, 4, 1, 1, "Image can not be zero size"},
                      bad_image_case{64, 4, -4, 1, 1, "Image can not be zero size"},
                      bad_image_case{100, 64, 64, 1, 1, "Image data is smaller than its size"},
                      bad_image_case{64 * 64 * 4 - 1, 64, 64, 1, 1, "Image data is smaller than its size"},
                      bad_image_case{64 * 64 * 4, 64, 64, 7, 1, "Unexpected pixel format value: 7"},
                      bad_image_case{64 * 64 * 4, 64, 64, 1, 7, "Unexpected pixel format value: 7"},
                      bad_image_case{64 * 64 * 4, 64, 64, -1, 1, "Unexpected pixel format value: -1"}));

TEST_F(offline_test, process_image_of_a_frame_data_needs_its_camera_image)
{
    EXPECT_THAT(error_of<std::logic_error>([&] { player->process_image(std::make_shared<frame_data>(), pf::rgba); }),
                EndsWith("Image is null in frame data: input_image"));
    // The frame has its image this time, so the output format is the only thing left to refuse.
    EXPECT_EQ(error_of<std::invalid_argument>([&] { player->process_image(frame_of(image), static_cast<pf>(7)); }),
              "Unexpected pixel format value: 7");
}

TEST_F(offline_without_effect_test, process_image_without_an_effect_leaves_the_player_realtime)
{
    std::vector<std::uint8_t> pixels(8 * 8 * 4, 1);
    EXPECT_THROW(player->process_image(pixels, 8, 8, camera_orientation::deg_0, false, pf::rgba, pf::rgba),
                 zvl::runtime_error);
    // Unlike a failed start_video_processing, which leaves the mode on for the caller to stop, a
    // failed process_image leaves nothing to stop.
    EXPECT_THAT(error_of<std::logic_error>([&] { player->stop_video_processing(false); }), EndsWith("was not called"));
}

// --- Captured audio ---

TEST_F(offline_test, captured_audio_files_and_their_refusals)
{
    auto path = [&](const std::string& name) { return (folder.path() / name).string(); };
    // A length of zero still makes a valid file, made of the 44-byte WAV header alone.
    player->write_captured_audio(path("empty.wav"), 0);
    EXPECT_EQ(std::filesystem::file_size(path("empty.wav")), 44u);

    // The length is in milliseconds: one second is 32,000 samples on 2 channels of 2 bytes, or
    // 128,000 bytes after the header. No sound was captured, so all of them have to be zero.
    player->write_captured_audio(path("second.wav"), 1000);
    EXPECT_EQ(std::filesystem::file_size(path("second.wav")), 128044u);
    std::ifstream in(path("second.wav"), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(std::all_of(bytes.begin() + 44, bytes.end(), [](char b) { return b == 0; }));

    // At 128 bytes a millisecond the larger value would need exactly 2^32 bytes, one more than a
    // 32-bit WAV size field can express. Both values are refused before a file is created.
    for (std::int64_t bad : {std::int64_t{-1}, std::int64_t{33554432}}) {
        EXPECT_THROW(player->write_captured_audio(path("bad.wav"), bad), std::invalid_argument);
        EXPECT_FALSE(std::filesystem::exists(path("bad.wav")));
    }
    // The parent folders do not exist, so opening the file fails. The message has to name the
    // path.
    const std::string unwritable = path("no/such/folder/a.wav");
    EXPECT_THAT(error_of<std::runtime_error>([&] { player->write_captured_audio(unwritable, 1); }),
                EndsWith("The file cannot be written: " + unwritable));
}

// A looped sound the effect had playing when the capture started: the
// file comes back as long as asked, stereo, the mono samples on both
// channels across every wrap of the loop.
TEST_F(offline_test, a_looped_mono_sound_fills_the_captured_file_on_both_channels)
{
    // 3,200 samples at 32,000 Hz last a tenth of a second, so the sound has to repeat ten times to
    // fill the second asked for below.
    const auto wav = test::pcm16_wav(std::vector<std::int16_t>(3'200, 1000), 1, 32'000);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the player can read it.
    std::ofstream(path_of("loop.wav"), std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    audio_capture_event loop;
    loop.file = path_of("loop.wav");
    loop.is_start = true;
    loop.looped = true;
    // Has to be set before the start, as it stands for a sound that is already playing when the
    // capture begins.
    world.captured = {loop};
    world.video_answer = static_cast<std::int32_t>(pf::rgba);

    player->start_video_processing(64, 48, camera_orientation::deg_0, true, true);
    // Multiplying before dividing keeps the rounding error of each time below one nanosecond:
    // frame 29 is drawn at 966,666,666, where a rounded step of 33,333,333 would give 966,666,657.
    for (std::uint64_t i = 0; i < 30; ++i)
        player->draw_video_frame(player->process_video_frame(frame_of(image), 1), i * 1'000'000'000 / 30, pf::rgba);
    player->stop_video_processing(true);
    // The file is written after the session was stopped, so the captured sound has to survive the
    // stop.
    player->write_captured_audio(path_of("captured.wav"), 1000);

    std::ifstream in(path_of("captured.wav"), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 128'044u);
    // WAV numbers are little-endian. Each byte is widened to 32 bits before its shift, since
    // shifting a high byte by 24 as an int could run into the sign bit.
    const auto le32 = [&](std::size_t at) {
        return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
               std::uint32_t(bytes[at + 3]) << 24;
    };
    // The RIFF size leaves out its own 8 bytes, 128,044 - 8 = 128,036, and the data size at offset
    // 40 leaves out the whole header.
    EXPECT_EQ(le32(4), 128'036u);
    EXPECT_EQ(le32(40), 128'000u);
    EXPECT_EQ(bytes[22], 2); // channels
    EXPECT_EQ(le32(24), 32'000u);
    std::size_t off_value = 0;
    // Counts the wrong samples among all 64,000 and checks the total once, so a failure gives one
    // number, not thousands of messages. Left and right alternate, so a silent channel would give
    // 32,000. The value 1000 is stored as the bytes 232 and 3, since 3 * 256 + 232 = 1000.
    for (std::size_t at = 44; at + 1 < bytes.size(); at += 2)
        off_value += std::int16_t(bytes[at] | bytes[at + 1] << 8) != 1000;
    EXPECT_EQ(off_value, 0u) << "samples other than 1000";
}

} // namespace
} // namespace zvl
