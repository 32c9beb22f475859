// The realtime, photo and video frame processors over a player's own
// recognizer, with a probe feature that counts the recognizer's runs.
#include "player_test_support.hpp"

#include "zvl/effect_player/internal/processors/frame_processor.hpp"
#include "zvl/effect_player/internal/processors/processor_configuration.hpp"

#include <zvl/interfaces/feature.hpp>
#include <zvl/test_support/log_recorder.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/identified_class.hpp>
#include <zvl/types/shared_events.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zvl {
namespace {

using interfaces::processor_result;
using interfaces::realtime_processor_mode;

// The probe's run number on each frame it processed.
using run_event = simple_event<std::uint64_t, 9400>;

// The runs counter is the evidence of the tests: each process call raises it and stamps the new
// value on the frame. A test can then tell both how many times the recognizer ran and which run
// produced the frame it popped.
class probe_feature final : public interfaces::feature {
public:
    unsigned long get_id() const override { return identified_class<unsigned long, probe_feature>::static_type_id(); }
    std::string get_name() const override { return "Probe"; }
    bool get_aux_flag() const override { return true; }
    void clean() override {}
    void process(const std::shared_ptr<interfaces::frame_data>& frame) override
    {
        // The counter is raised before it is stamped, so from a zeroed counter the first processed
        // frame carries 1, which leaves 0 free to mean an unprocessed frame.
        library_frame(frame.get(), "test").add_event(make_event<run_event>(++runs));
    }
    void postprocess(const std::shared_ptr<interfaces::frame_data>&,
                     const std::shared_ptr<interfaces::frame_data>&) override
    {}

    // Atomic because in the asynchronous modes the recognizer can process a frame while the test
    // thread reads the count.
    std::atomic<std::uint64_t> runs{0};
};

// Gives 0 both for a result without frame data and for a frame the probe has not processed.
// Neither can be mistaken for a real run, since those count from 1.
std::uint64_t run_of(const processor_result& result)
{
    const auto* run =
        result.frame_data ? library_frame(result.frame_data.get(), "test").find_event<run_event>() : nullptr;
    return run ? run->value : 0;
}

// Takes the future filter as an argument because a fresh configuration has it on. Most tests here
// pass false, and the other flags keep their defaults.
std::shared_ptr<interfaces::processor_configuration> configuration(bool future_filter)
{
    auto made = interfaces::processor_configuration::create();
    made->set_use_future_filter(future_filter);
    return made;
}

// The mode comes in as a plain number and is cast unchecked, which lets a test build a processor
// for a mode the enum does not have, such as 5 or -1.
std::shared_ptr<interfaces::frame_processor> realtime(std::int32_t mode, bool future_filter = false)
{
    return interfaces::frame_processor::create_realtime_processor(static_cast<realtime_processor_mode>(mode),
                                                                  configuration(future_filter));
}

// One row for a test that runs over the three processors. The name is also part of the expected
// log texts and type is the value get_type must return, so neither can be changed as a mere label.
struct kind {
    const char* name;
    std::int32_t type;
    std::function<std::shared_ptr<interfaces::frame_processor>(
        const std::shared_ptr<interfaces::processor_configuration>&)>
        create;
};

const kind kinds[] = {
    {"realtime", 0,
     [](const auto& c) {
         return interfaces::frame_processor::create_realtime_processor(realtime_processor_mode::synchronous, c);
     }},
    {"photo", 1, [](const auto& c) { return interfaces::frame_processor::create_photo_processor(c); }},
    {"video", 2, [](const auto& c) { return interfaces::frame_processor::create_video_processor(c); }},
};

// The tests read the status of a pop as follows: 0 is a newly processed frame, 1 means there is
// nothing to hand out, 2 repeats or holds back and gives what was kept, if there is anything, and
// 3 means the processor is not the player's current one.
class frame_processor_test : public test::player_test {
protected:
    void SetUp() override
    {
        test::player_test::SetUp();
        auto& engine = player->recognizer_engine();
        // The probe is registered before set_features asks for it by its id.
        engine.add_feature(probe, {});
        engine.set_features({probe->get_id()});
        // One frame with the new set settles it, as a running player's
        // recognizer would be.
        frame_data settling;
        settling.add_full_img(image);
        ASSERT_TRUE(engine.process(settling));
        ASSERT_TRUE(engine.features_applied.load());
        // The settling frame has already run the probe. Zeroing the counter here is what lets
        // tests expect run 1 for their first frame.
        probe->runs = 0;
        // The empty effect gives the fakes the player's event manager.
        player->surface_created(64, 48);
        player->draw();
        // The publish helpers below call through this pointer without checking it, so a fixture
        // that lacks it has to stop here.
        ASSERT_NE(world.events.load(), nullptr);
    }

    std::shared_ptr<frame_data> camera_frame() const
    {
        auto frame = std::make_shared<frame_data>();
        frame->add_full_img(image);
        return frame;
    }

    // The event carries a name and no parameters. The photo processor's reaction is tested by the
    // name alone.
    void publish_effect_event(const std::string& name)
    {
        world.events.load()->publish(
            std::make_shared<effect_event>(name, std::unordered_map<std::string, std::string>{}));
    }

    // Sends one parameter set for the nails feature with value in its first component. Different
    // values make successive events distinct.
    void publish_feature_parameters(float value)
    {
        world.events.load()->publish(std::make_shared<feature_params_event>(
            feature_params_event::params_t{{interfaces::feature_id::nails, {{value, 0.f, 0.f, 0.f}}}}));
    }

    // Polls pop until it gives the status; the last result.
    processor_result pop_until(interfaces::frame_processor& processor, std::uint32_t status)
    {
        processor_result result;
        test::eventually([&] { return (result = processor.pop()).status == status; });
        return result;
    }

    std::shared_ptr<probe_feature> probe = std::make_shared<probe_feature>();
    full_image_t image = test::rgba_image(64, 48);
};

// --- Configuration ---

TEST_F(frame_processor_test, configuration_flags_are_copied_at_creation_and_set_on_the_recognizer_at_attach)
{
    auto config = interfaces::processor_configuration::create();
    // The flags are read through the concrete class. This reference points into the first
    // configuration, which the loop below releases when it assigns a new one, so it must not be
    // used past these three checks.
    const auto& own = dynamic_cast<const processor_configuration&>(*config);
    EXPECT_TRUE(own.use_future_filter);
    EXPECT_FALSE(own.use_future_interpolate);
    EXPECT_FALSE(own.use_offline_mode);

    const auto& options = player->recognizer_engine().options();
    for (const kind& k : kinds) {
        SCOPED_TRACE(k.name);
        config = interfaces::processor_configuration::create();
        // Created before the setters run on the same configuration object. If a processor kept the
        // shared object instead of copying its flags, attaching this one later would show the
        // changed values.
        auto with_defaults = k.create(config);
        config->set_use_future_filter(false);
        config->set_use_future_interpolate(true);
        config->set_use_offline_mode(true);
        auto with_changes = k.create(config);
        EXPECT_EQ(with_defaults->get_type(), k.type);

        player->set_frame_processor(with_changes);
        EXPECT_FALSE(options.use_future_filter.load());
        EXPECT_TRUE(options.use_future_interpolate.load());
        EXPECT_TRUE(options.offline_mode.load());
        // Attached second on purpose: the recognizer now holds the opposite of all three defaults,
        // so each flag has to be written again at this attach for the checks to pass.
        player->set_frame_processor(with_defaults);
        EXPECT_TRUE(options.use_future_filter.load());
        EXPECT_FALSE(options.use_future_interpolate.load());
        EXPECT_FALSE(options.offline_mode.load());
        player->set_frame_processor(nullptr);
    }
}

TEST_F(frame_processor_test, factories_refuse_a_missing_configuration)
{
    for (const kind& k : kinds)
        EXPECT_THROW(k.create(nullptr), std::invalid_argument) << k.name;
}

// --- Attachment ---

TEST_F(frame_processor_test, a_processor_that_is_not_the_current_one_pushes_nothing_and_pops_status_3)
{
    test::log_recorder log;
    for (const kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const std::string line = std::string("Processor `") + k.name + "` doesn't attached to player";
        auto processor = k.create(configuration(false));
        auto other = k.create(configuration(false));
        // Never attached, then attached but replaced by another.
        for (bool attached_before : {false, true}) {
            if (attached_before) {
                player->set_frame_processor(processor);
                player->set_frame_processor(other);
            }
            // Each pass expects exactly two lines, one from push and one from pop, so the lines of
            // the previous pass must be gone.
            log.clear();
            // An unchanged count after push and pop shows that the refused frame did not reach the
            // recognizer.
            const std::uint64_t runs = probe->runs.load();
            processor->push(camera_frame());
            processor_result result = processor->pop();
            EXPECT_EQ(result.status, 3u);
            EXPECT_EQ(result.frame_data, nullptr);
            EXPECT_EQ(log.count(severity_level::debug, "frame_processor", line), 2u);
            EXPECT_EQ(probe->runs.load(), runs);
        }
        player->set_frame_processor(nullptr);
    }
}

TEST_F(frame_processor_test, a_photo_pushed_before_attach_is_processed_once_attached)
{
    auto processor = interfaces::frame_processor::create_photo_processor(configuration(false));
    // At this point the processor belongs to no player. The status 0 below shows that the photo
    // processor keeps such a frame, although a pop before the attach would give status 3.
    processor->push(camera_frame());
    player->set_frame_processor(processor);
    EXPECT_EQ(processor->pop().status, 0u);
}

TEST_F(frame_processor_test, pushing_no_frame_data_is_logged_under_the_kind)
{
    test::log_recorder log;
    for (const kind& k : kinds) {
        SCOPED_TRACE(k.name);
        auto processor = k.create(configuration(false));
        player->set_frame_processor(processor);
        processor->push(nullptr);
        // The log is not cleared between kinds. The count stays at 1 because each kind logs under
        // its own tag, for example photo_processor.
        EXPECT_EQ(log.count(severity_level::error, std::string(k.name) + "_processor", "Frame data is nullptr!"), 1u);
        EXPECT_EQ(processor->pop().status, 1u);
    }
    player->set_frame_processor(nullptr);
}

// --- Realtime ---

TEST_F(frame_processor_test, realtime_attach_sets_the_recognizer_mode_of_its_mode)
{
    // Modes 0 and 1 run the recognizer synchronously, 2 to 4 asynchronously. Mode 0 comes again at
    // the end to show that an attach also switches back from asynchronous.
    const std::pair<std::int32_t, interfaces::recognizer_mode> cases[] = {
        {0, interfaces::recognizer_mode::synchronous},  {1, interfaces::recognizer_mode::synchronous},
        {2, interfaces::recognizer_mode::asynchronous}, {3, interfaces::recognizer_mode::asynchronous},
        {4, interfaces::recognizer_mode::asynchronous}, {0, interfaces::recognizer_mode::synchronous},
    };
    for (auto [mode, recognizer_mode] : cases) {
        auto processor = realtime(mode);
        player->set_frame_processor(processor);
        EXPECT_EQ(player->recognizer_engine().mode(), recognizer_mode) << "mode " << mode;
    }
}

TEST_F(frame_processor_test, realtime_synchronous_pops_each_processed_frame_once)
{
    auto processor = realtime(0);
    player->set_frame_processor(processor);
    EXPECT_EQ(processor->pop().status, 1u);
    auto pushed = camera_frame();
    pushed->frame_number = 7;
    processor->push(pushed);
    // A single pop is enough here: in the synchronous mode the result is ready without polling.
    // Its run number is 1 because the fixture zeroed the counter.
    processor_result result = processor->pop();
    ASSERT_EQ(result.status, 0u);
    EXPECT_EQ(run_of(result), 1u);
    EXPECT_EQ(library_frame(result.frame_data.get(), "test").frame_number, 7u);
    EXPECT_NE(library_frame(result.frame_data.get(), "test").find_event<full_image_t>(), nullptr);
    EXPECT_EQ(processor->pop().status, 1u);
}

TEST_F(frame_processor_test, realtime_restart_mode_hands_out_the_last_input_until_the_next_push)
{
    auto processor = realtime(4);
    player->set_frame_processor(processor);
    // Nothing has been pushed yet, so there is no last input to hand out and the frame data is
    // null even though the status is 2.
    processor_result first = processor->pop();
    EXPECT_EQ(first.status, 2u);
    EXPECT_EQ(first.frame_data, nullptr);
    // Rules out unsettled features as the cause of the status 2 above: this mode waits for a push
    // even when the feature set is settled.
    ASSERT_TRUE(player->recognizer_engine().features_applied.load());
    processor->push(camera_frame());
    processor_result result = pop_until(*processor, 0);
    EXPECT_EQ(result.status, 0u);
    EXPECT_GT(run_of(result), 0u);
}

TEST_F(frame_processor_test, realtime_feature_consistent_modes_hold_results_until_the_features_settle)
{
    // The same rule is checked with a synchronous recognizer (1) and an asynchronous one (3). The
    // latter is why results are awaited with pop_until rather than a single pop.
    for (std::int32_t mode : {1, 3}) {
        SCOPED_TRACE(mode);
        auto processor = realtime(mode);
        player->set_frame_processor(processor);
        auto& engine = player->recognizer_engine();
        processor->push(camera_frame());
        EXPECT_EQ(pop_until(*processor, 0).status, 0u);

        // What a feature-set change leaves until a frame is processed with
        // the new set.
        engine.features_applied = false;
        // The held frame is the input as pushed: it has the camera image but no run number, so no
        // stale results reach the caller.
        processor_result held = processor->pop();
        ASSERT_EQ(held.status, 2u);
        ASSERT_NE(held.frame_data, nullptr);
        EXPECT_NE(library_frame(held.frame_data.get(), "test").find_event<full_image_t>(), nullptr);
        EXPECT_EQ(library_frame(held.frame_data.get(), "test").find_event<run_event>(), nullptr);

        // Processed with the new set, but pushed before it settled: still
        // held back.
        processor->push(camera_frame());
        ASSERT_TRUE(test::eventually([&] { return engine.features_applied.load(); }));
        EXPECT_EQ(processor->pop().status, 2u);

        // The next push restarts the recognizer.
        processor->push(camera_frame());
        EXPECT_EQ(pop_until(*processor, 0).status, 0u);
    }
    player->set_frame_processor(nullptr);
}

TEST_F(frame_processor_test, realtime_modes_outside_the_table_fail_at_attach_and_pop)
{
    const std::string unit = "At libs/effect_player/zvl/effect_player/internal/processor/realtime_processor:";
    for (std::int32_t mode : {5, -1}) {
        SCOPED_TRACE(mode);
        auto processor = realtime(mode);
        // Creation accepts an unknown mode, and the type is still realtime. The mode is looked at
        // when the processor is attached or popped.
        EXPECT_EQ(processor->get_type(), 0);
        // The failure is written to stderr as well as thrown. Capturing starts before the attach
        // and has to be ended in the same pass, because a second capture cannot start while one is
        // open.
        testing::internal::CaptureStderr();
        std::string attach_error;
        std::string pop_error;
        try {
            player->set_frame_processor(processor);
        } catch (const std::runtime_error& e) {
            attach_error = e.what();
        }
        try {
            processor->pop();
        } catch (const std::runtime_error& e) {
            pop_error = e.what();
        }
        const std::string reported = testing::internal::GetCapturedStderr();
        EXPECT_EQ(attach_error, unit + "47. unknown realtime processor mode");
        // Pop throws here instead of returning the status 3 of a detached processor. The messages
        // are compared whole, number included, and a call that did not throw leaves its string
        // empty and fails the comparison.
        EXPECT_EQ(pop_error, unit + "153. unknown realtime processor mode");
        EXPECT_NE(reported.find(attach_error), std::string::npos);
        player->set_frame_processor(nullptr);
    }
}

// A frame handed out again stays as it was handed out: later pushes prepare
// their inputs in frames of their own.
TEST_F(frame_processor_test, a_handed_out_last_input_stays_whole_while_later_frames_are_pushed)
{
    auto processor = realtime(1);
    player->set_frame_processor(processor);
    processor->push(camera_frame());
    // Forces the next pop to hand out the last input instead of the processed result.
    player->recognizer_engine().features_applied = false;
    processor_result held = processor->pop();
    ASSERT_EQ(held.status, 2u);
    ASSERT_NE(held.frame_data, nullptr);
    const auto& kept_image = library_frame(held.frame_data.get(), "test").get_event<full_image_t>();
    const std::uint8_t* pixels = kept_image.get_base_ptr();
    // A copy of the first pixel row, 64 * 4 = 256 bytes, to compare with after the pushes. The
    // held result keeps the frame alive, so the reference and the pointer into it stay valid.
    std::vector<std::uint8_t> before(pixels, pixels + 64 * 4);

    for (int i = 0; i < 100; ++i) {
        // Other pixels, so that a frame written over would show it.
        auto bytes = std::make_shared<std::vector<std::uint8_t>>(64 * 48 * 4, static_cast<std::uint8_t>(i));
        auto frame = std::make_shared<frame_data>();
        // The image does not own its pixels. The release callback captures the shared buffer,
        // which keeps it alive for as long as the image holds the callback.
        frame->add_full_img(full_image_t::create_bpc8(bytes->data(), 64 * 4, 64, 48, pixel_buffer_format::bpc8_rgba,
                                                      camera_orientation::deg_0, false, [bytes](std::uint8_t*) {}));
        processor->push(frame);
        processor->pop();
    }
    // The address shows that the image event was not replaced in the held frame, and the bytes
    // below show that its pixels were not written over.
    EXPECT_EQ(&library_frame(held.frame_data.get(), "test").get_event<full_image_t>(), &kept_image);
    EXPECT_EQ(std::memcmp(kept_image.get_base_ptr(), before.data(), before.size()), 0);
    EXPECT_EQ(kept_image.get_format().width, 64u);
}

TEST_F(frame_processor_test, pushing_popping_and_publishing_parameters_on_three_threads)
{
    auto processor = realtime(2);
    player->set_frame_processor(processor);
    constexpr int frames = 10000;
    std::atomic<bool> pushing{true};
    std::atomic<int> processed{0};
    std::thread producer([&] {
        for (int i = 0; i < frames; ++i)
            processor->push(camera_frame());
        // Cleared after the last push, so a consumer that sees false knows that no further frame
        // will come.
        pushing = false;
    });
    std::thread consumer([&] {
        // The recognizer thread may not have finished a frame by the time
        // the last push returns (a loaded machine starves it): once the
        // producer is done, the consumer waits a while for one.
        std::optional<std::chrono::steady_clock::time_point> give_up;
        for (;;) {
            const std::uint32_t status = processor->pop().status;
            processed += status == 0;
            // While results keep coming the loop goes on without a pause, so whatever is ready is
            // drained before the end is considered. The exit is reached on status 1 with the
            // producer done.
            if (status != 1 || pushing.load())
                continue;
            const auto now = std::chrono::steady_clock::now();
            if (processed.load() > 0 || (give_up && now > *give_up))
                break;
            // The five seconds start at the first empty pop after the producer has finished, not
            // at the start of the test, so a slow producer does not use them up.
            if (!give_up)
                give_up = now + std::chrono::seconds(5);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread publisher([&] {
        // At least once: the producer may be done before this thread starts.
        for (int i = 0; i == 0 || pushing.load(); ++i) {
            publish_feature_parameters(static_cast<float>(i));
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    producer.join();
    consumer.join();
    publisher.join();
    EXPECT_GT(processed.load(), 0);
    // Read after all three threads are joined. The publisher sent at least one event, so the nails
    // entry must exist; which of the values came last is not checked.
    auto parameters = dynamic_cast<zvl::frame_processor&>(*processor).get_feature_parameters();
    EXPECT_EQ(parameters.count(interfaces::feature_id::nails), 1u);
}

// --- Photo ---

TEST_F(frame_processor_test, photo_pop_runs_the_recognizer_three_times_and_keeps_the_result)
{
    auto processor = interfaces::frame_processor::create_photo_processor(configuration(false));
    player->set_frame_processor(processor);
    EXPECT_EQ(player->recognizer_engine().mode(), interfaces::recognizer_mode::synchronous);
    EXPECT_EQ(processor->pop().status, 1u);

    processor->push(camera_frame());
    // Taken after the push, so the three runs counted below belong to the pop. With the counter at
    // 0 the result carries run 3, that of the last pass.
    std::uint64_t runs = probe->runs.load();
    processor_result first = processor->pop();
    ASSERT_EQ(first.status, 0u);
    EXPECT_EQ(probe->runs.load(), runs + 3);
    EXPECT_EQ(run_of(first), runs + 3);

    processor_result again = processor->pop();
    EXPECT_EQ(again.status, 2u);
    EXPECT_EQ(again.frame_data, first.frame_data);
    // An event with another name must not ask for a new run: the next pop still gives status 2 and
    // the count does not move.
    publish_effect_event("another_event");
    EXPECT_EQ(processor->pop().status, 2u);
    EXPECT_EQ(probe->runs.load(), runs + 3);

    // Either asks for another run.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"features update", [&] { publish_effect_event("recognizer_features_update"); }},
        {"feature parameters", [&] { publish_feature_parameters(1.f); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        change();
        // Read again for each change, as the previous rerun raised the count: the first change
        // goes from 3 to 6, the second from 6 to 9.
        runs = probe->runs.load();
        processor_result rerun = processor->pop();
        ASSERT_EQ(rerun.status, 0u);
        // A rerun delivers new frame data rather than changing what the caller already holds.
        // Since first is still held, its address cannot be reused and the comparison is
        // meaningful.
        EXPECT_NE(rerun.frame_data, first.frame_data);
        EXPECT_EQ(run_of(rerun), runs + 3);
        // One change asks for one rerun, after which the kept result is handed out again.
        EXPECT_EQ(processor->pop().status, 2u);
    }
    player->set_frame_processor(nullptr);
}

// --- Video ---

TEST_F(frame_processor_test, video_pops_each_pushed_frame_once)
{
    auto processor = interfaces::frame_processor::create_video_processor(configuration(false));
    player->set_frame_processor(processor);
    EXPECT_EQ(player->recognizer_engine().mode(), interfaces::recognizer_mode::synchronous);
    processor->push(camera_frame());
    processor_result result = processor->pop();
    ASSERT_EQ(result.status, 0u);
    // One run per frame, where the photo processor makes three.
    EXPECT_EQ(run_of(result), 1u);
    // Unlike the photo processor, which would repeat its result with status 2, this one has
    // nothing left once the frame is popped.
    EXPECT_EQ(processor->pop().status, 1u);
}

} // namespace
} // namespace zvl
