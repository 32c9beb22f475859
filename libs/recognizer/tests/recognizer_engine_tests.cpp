// The recognizer engine: buffers and the start rule, states, the chain of
// one frame with recording features, future processing, the feature set and
// its errors.

#include "recognizer_test_support.hpp"

#include <zvl/test_support/eventually.hpp>
#include <zvl/test_support/log_recorder.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/utils/gcd_scheduler.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using namespace recognizer_test;
using mode = zvl::interfaces::recognizer_mode;
using zvl::recognizer_state;

const char* const no_image_error = "recognizer::process(): unexpected exception: At "
                                   "libs/recognizer/zvl/recognizer/recognizer:429. full image does not exist!";

// How many times the journal has the line.
long count(const journal& log, const std::string& line)
{
    const auto lines = log.lines();
    return static_cast<long>(std::count(lines.begin(), lines.end(), line));
}

// Frame number of the engine's next popped frame, or nothing.
std::optional<std::uint64_t> pop_number(zvl::recognizer::impl& engine)
{
    frame_data frame;
    if (!engine.pop_frame_data(frame))
        return std::nullopt;
    return frame.frame_number;
}

class engine_test : public ::testing::Test {
protected:
    explicit engine_test(mode m = mode::synchronous) : engine(std::make_unique<zvl::recognizer::impl>(m)) {}

    void TearDown() override
    {
        engine.reset();
        // Feature work may still be leaving the shared queue's workers.
        zvl::gcd_scheduler::instance().wait_idle();
    }

    std::shared_ptr<recording_feature> feature(const std::string& name, unsigned long id)
    {
        return std::make_shared<recording_feature>(name, id, log);
    }

    // Puts a test feature in the place of a built-in feature that has no
    // dependencies and no dependents, so other features can depend on it
    // through its public id.
    std::shared_ptr<recording_feature> stand_in(const std::string& name, fid id)
    {
        auto f = feature(name, zvl::interfaces::recognizer::get_feature_id(id));
        engine->remove_feature(f);
        engine->add_feature(f, {});
        return f;
    }

    // Registers and activates the features.
    void activate(const std::vector<std::pair<std::shared_ptr<recording_feature>, std::unordered_set<fid>>>& features)
    {
        std::set<unsigned long> ids;
        for (const auto& [f, deps] : features) {
            engine->add_feature(f, deps);
            ids.insert(f->get_id());
        }
        engine->set_features(ids);
    }

    void push(std::uint64_t number)
    {
        frame_data frame = frame_with_image(number);
        engine->push_frame_data(frame);
    }

    bool process(std::uint64_t number)
    {
        frame_data frame = frame_with_image(number);
        return engine->process(frame);
    }

    // Frame number of the next popped frame, or nothing.
    std::optional<std::uint64_t> pop() { return pop_number(*engine); }

    journal log;
    std::unique_ptr<zvl::recognizer::impl> engine;
};

class async_engine_test : public engine_test {
protected:
    async_engine_test() : engine_test(mode::asynchronous) {}
};

TEST_F(engine_test, synchronous_push_then_pop_returns_the_frame_and_an_empty_pop_leaves_the_caller_alone)
{
    engine->set_use_future_filter(false);
    frame_data pushed = frame_with_image(7);
    engine->push_frame_data(pushed);
    EXPECT_EQ(pushed.find_event<zvl::full_image_t>(), nullptr);
    EXPECT_EQ(pushed.frame_number, 0u);

    frame_data popped = frame_with_image(99);
    ASSERT_TRUE(engine->pop_frame_data(popped));
    EXPECT_EQ(popped.frame_number, 7u);
    EXPECT_NE(popped.find_event<zvl::full_image_t>(), nullptr);
    EXPECT_GT(popped.processing_start, 0u);
    EXPECT_GT(popped.processing_duration, 0u);

    frame_data untouched = frame_with_image(42);
    const auto* image = untouched.find_event<zvl::full_image_t>();
    EXPECT_FALSE(engine->pop_frame_data(untouched));
    EXPECT_EQ(untouched.frame_number, 42u);
    EXPECT_EQ(untouched.find_event<zvl::full_image_t>(), image);
}

TEST_F(engine_test, pushes_while_both_slots_are_taken_keep_the_two_newest_frames)
{
    engine->set_use_future_filter(false);
    gate release;
    auto blocker = feature("Blocker", own_id<1>());
    blocker->hook = [&](frame_data& frame) {
        if (frame.frame_number == 100)
            release.wait();
    };
    activate({{blocker, {}}});

    push(100); // runs, and blocks in the feature
    push(101); // the second slot: its chain waits behind the first
    push(1);
    push(2);
    push(3); // no slot: the input buffer keeps 2 and 3, then the second chain takes 2
    release.open();

    EXPECT_EQ(pop(), 100u);
    EXPECT_EQ(pop(), 2u);
    EXPECT_EQ(pop(), std::nullopt);
    push(4); // the next chain takes the oldest waiting frame, 3
    EXPECT_EQ(pop(), 3u);
    EXPECT_FALSE(log.contains("Blocker:start:101"));
    EXPECT_FALSE(log.contains("Blocker:start:1"));
}

TEST_F(engine_test, a_chain_starts_while_two_finished_frames_wait_but_not_three)
{
    engine->set_use_future_filter(false);
    push(1);
    push(2);
    push(3); // three finished, unpopped; the output buffer keeps 2 and 3
    push(4); // not started: stays in the input buffer
    EXPECT_EQ(pop(), 2u);
    // Starts again, for 4 and for 5: the output buffer keeps 4 and 5.
    push(5);
    EXPECT_EQ(pop(), 4u);
    EXPECT_EQ(pop(), 5u);
    EXPECT_EQ(pop(), std::nullopt); // the count of the dropped frame 3
    push(6);
    EXPECT_EQ(pop(), 6u);
}

TEST_F(engine_test, a_frame_without_image_is_logged_and_not_delivered_and_the_next_frame_works)
{
    zvl::test::log_recorder records;
    engine->set_use_future_filter(false);
    frame_data no_image;
    no_image.frame_number = 5;
    engine->push_frame_data(no_image);
    EXPECT_EQ(records.count(zvl::severity_level::error, "Recognizer", no_image_error), 1u);
    EXPECT_EQ(pop(), std::nullopt);
    push(6);
    EXPECT_EQ(pop(), 6u);

    // Processing in place: refused, logged, and the caller keeps its frame.
    frame_data in_place;
    in_place.frame_number = 8;
    EXPECT_FALSE(engine->process(in_place));
    EXPECT_EQ(in_place.frame_number, 8u);
    EXPECT_EQ(records.count(zvl::severity_level::error, "Recognizer", no_image_error), 2u);
    frame_data good = frame_with_image(9);
    EXPECT_TRUE(engine->process(good));
    EXPECT_EQ(good.frame_number, 9u);
}

TEST_F(engine_test, dependencies_finish_first_and_a_failure_skips_only_its_dependents)
{
    zvl::test::log_recorder records;
    engine->set_use_future_filter(false);
    auto base = stand_in("Base", fid::chromakey);
    base->delay = std::chrono::milliseconds(20);
    auto dependent = feature("Dependent", own_id<2>());
    auto independent = feature("Independent", own_id<3>());
    activate({{dependent, {fid::chromakey}}, {independent, {}}});
    EXPECT_EQ(engine->active_features(),
              (std::set<unsigned long>{base->get_id(), dependent->get_id(), independent->get_id()}));

    frame_data frame = frame_with_image(1);
    ASSERT_TRUE(engine->process(frame));
    EXPECT_LT(log.position("Base:end:1"), log.position("Dependent:start:1"));
    EXPECT_TRUE(log.contains("Independent:end:1"));
    // Post-processing starts only once every feature has processed.
    EXPECT_LT(log.position("Base:end:1"), log.position("Independent:post:1:0"));
    EXPECT_LT(log.position("Dependent:end:1"), log.position("Base:post:1:0"));

    base->fail = true;
    push(2);
    EXPECT_EQ(pop(), std::nullopt);
    EXPECT_TRUE(log.contains("Base:start:2"));
    EXPECT_FALSE(log.contains("Dependent:start:2"));
    EXPECT_TRUE(log.contains("Independent:end:2"));
    EXPECT_FALSE(log.contains("Independent:post:2:0"));
    EXPECT_EQ(records.count(zvl::severity_level::error, "Recognizer",
                            "recognizer::process(): unexpected exception: Base failed"),
              1u);

    base->fail = false;
    push(3);
    EXPECT_EQ(pop(), 3u);
    EXPECT_TRUE(log.contains("Dependent:end:3"));
}

// A feature that writes into the partner frame of its postprocess and
// records whether it came empty.
class partner_writer final : public zvl::interfaces::feature {
public:
    explicit partner_writer(unsigned long id) : m_id(id) {}

    unsigned long get_id() const override { return m_id; }
    std::string get_name() const override { return "PartnerWriter"; }
    bool get_aux_flag() const override { return false; }
    void clean() override {}
    void process(const std::shared_ptr<zvl::interfaces::frame_data>&) override {}
    void postprocess(const std::shared_ptr<zvl::interfaces::frame_data>&,
                     const std::shared_ptr<zvl::interfaces::frame_data>& given) override
    {
        const auto partner = zvl::library_frame(given, "test");
        if (partner->find_event<partner_event>() != nullptr || partner->frame_number != 0)
            ++dirty_partners;
        add_value<partner_event>(*partner, 7);
        partner->frame_number = 7;
        ++calls;
    }

    std::atomic<int> dirty_partners{0};
    std::atomic<int> calls{0};

private:
    unsigned long m_id;
};

TEST_F(engine_test, the_graph_is_kept_across_frames_and_follows_feature_set_changes)
{
    engine->set_use_future_filter(false);
    // A diamond: B and C after A, D after both.
    auto a = stand_in("A", fid::chromakey);
    auto b = feature("B", zvl::interfaces::recognizer::get_feature_id(fid::body));
    auto c = feature("C", zvl::interfaces::recognizer::get_feature_id(fid::watch));
    engine->remove_feature(b);
    engine->remove_feature(c);
    auto d = feature("D", own_id<5>());
    activate({{b, {fid::chromakey}}, {c, {fid::chromakey}}, {d, {fid::body, fid::watch}}});
    const std::set<unsigned long> all{a->get_id(), b->get_id(), c->get_id(), d->get_id()};
    ASSERT_EQ(engine->active_features(), all);

    auto expect_diamond = [&](int n) {
        const std::string f = std::to_string(n);
        EXPECT_LT(log.position("A:end:" + f), log.position("B:start:" + f)) << n;
        EXPECT_LT(log.position("A:end:" + f), log.position("C:start:" + f)) << n;
        EXPECT_LT(log.position("B:end:" + f), log.position("D:start:" + f)) << n;
        EXPECT_LT(log.position("C:end:" + f), log.position("D:start:" + f)) << n;
        EXPECT_TRUE(log.contains("D:post:" + f + ":0")) << n;
    };
    for (int n = 1; n <= 3; ++n) {
        push(n);
        ASSERT_EQ(pop(), std::uint64_t(n));
        expect_diamond(n);
    }

    // D no longer requested: the dependencies of the caller's features
    // stay active, D itself no longer runs.
    engine->set_features({a->get_id()});
    ASSERT_EQ(engine->active_features(), (std::set<unsigned long>{a->get_id(), b->get_id(), c->get_id()}));
    push(4);
    ASSERT_EQ(pop(), 4u);
    EXPECT_LT(log.position("A:end:4"), log.position("B:start:4"));
    EXPECT_LT(log.position("A:end:4"), log.position("C:start:4"));
    EXPECT_FALSE(log.contains("D:start:4"));

    engine->set_features(all);
    ASSERT_TRUE(process(5));
    expect_diamond(5);
}

TEST_F(engine_test, every_postprocess_without_a_future_frame_gets_an_empty_partner)
{
    engine->set_use_future_filter(false);
    auto writer = std::make_shared<partner_writer>(own_id<6>());
    engine->add_feature(writer, {});
    engine->set_features({writer->get_id()});
    for (int n = 1; n <= 3; ++n) {
        push(n);
        ASSERT_EQ(pop(), std::uint64_t(n));
    }
    ASSERT_TRUE(process(4));
    EXPECT_EQ(writer->calls.load(), 4);
    EXPECT_EQ(writer->dirty_partners.load(), 0);
}

TEST_F(async_engine_test, callbacks_see_the_frame_before_it_can_be_popped)
{
    engine->set_use_future_filter(false);
    gate release;
    std::atomic<std::uint64_t> seen{0};
    auto callback = std::make_shared<zvl::recognizer::impl::frame_callback>([&](frame_data& frame) {
        seen = frame.frame_number;
        release.wait();
    });
    int gone_calls = 0;
    auto gone = std::make_shared<zvl::recognizer::impl::frame_callback>([&](frame_data&) { ++gone_calls; });
    engine->set_on_data_processed_callback(callback);
    engine->set_on_data_processed_callback(gone);
    gone.reset();

    push(11);
    ASSERT_TRUE(zvl::test::eventually([&] { return seen == 11u; }));
    EXPECT_EQ(pop(), std::nullopt);
    release.open();
    std::optional<std::uint64_t> popped;
    ASSERT_TRUE(zvl::test::eventually([&] { return (popped = pop()).has_value(); }));
    EXPECT_EQ(popped, 11u);
    EXPECT_EQ(gone_calls, 0);
}

TEST_F(engine_test, future_processing_delivers_each_frame_one_chain_late)
{
    auto recorder = feature("Recorder", own_id<4>());
    activate({{recorder, {}}});

    push(1);
    frame_data first;
    ASSERT_TRUE(engine->pop_frame_data(first));
    // The slot emptied at construction: only post-processing wrote to it,
    // and it carries a copy of frame 1's image and its number.
    EXPECT_TRUE(log.contains("Recorder:post:0:1"));
    EXPECT_EQ(first.frame_number, 1u);
    EXPECT_NE(first.find_event<zvl::full_image_t>(), nullptr);
    EXPECT_EQ(first.find_event<seen_event>(), nullptr);
    EXPECT_EQ(value_of<partner_event>(first), 1u);

    push(2);
    frame_data second;
    ASSERT_TRUE(engine->pop_frame_data(second));
    EXPECT_TRUE(log.contains("Recorder:post:1:2"));
    EXPECT_EQ(second.frame_number, 1u);
    EXPECT_EQ(value_of<seen_event>(second), 1u);
    EXPECT_EQ(value_of<partner_event>(second), 2u);

    push(3);
    EXPECT_EQ(pop(), 2u);
}

TEST_F(engine_test, offline_mode_turns_future_processing_off)
{
    engine->set_use_future_interpolate(true);
    engine->set_offline_mode(true);
    auto recorder = feature("Recorder", own_id<4>());
    activate({{recorder, {}}});
    push(1);
    frame_data frame;
    ASSERT_TRUE(engine->pop_frame_data(frame));
    EXPECT_EQ(frame.frame_number, 1u);
    EXPECT_EQ(value_of<seen_event>(frame), 1u);
    EXPECT_TRUE(log.contains("Recorder:post:1:0"));
}

TEST_F(engine_test, an_unknown_id_is_refused_and_the_engine_keeps_running)
{
    engine->set_use_future_filter(false);
    engine->set_features({zvl::interfaces::recognizer::get_feature_id(fid::hand_skelet)});
    const auto active = engine->active_features();
    try {
        engine->set_features({12345});
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "At libs/recognizer/zvl/recognizer/recognizer:897. "
                               "recognizer: feature is requested but not registered. id 12345");
    }
    EXPECT_EQ(engine->state(), recognizer_state::running);
    EXPECT_EQ(engine->active_features(), active);
    push(1);
    EXPECT_EQ(pop(), 1u);
}

TEST_F(engine_test, removing_an_active_feature_is_refused_and_changes_nothing)
{
    engine->set_use_future_filter(false);
    auto mine = feature("Mine", own_id<5>());
    activate({{mine, {}}});
    try {
        engine->remove_feature(mine);
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "At libs/recognizer/zvl/recognizer/recognizer:897. "
                                         "recognizer: feature is requested but not registered. id " +
                                             std::to_string(mine->get_id()));
    }
    EXPECT_EQ(engine->state(), recognizer_state::running);
    EXPECT_EQ(engine->registry().size(), 58u);
    push(1);
    EXPECT_EQ(pop(), 1u);
    EXPECT_TRUE(log.contains("Mine:end:1"));

    // Deactivated first, it goes.
    engine->set_features({});
    engine->remove_feature(mine);
    EXPECT_EQ(engine->registry().size(), 57u);
}

TEST_F(engine_test, bad_dependencies_of_a_caller_feature_change_nothing)
{
    auto mine = feature("Mine", own_id<6>());
    const std::unordered_set<fid> nine = {fid::zor,  fid::hair, fid::lips, fid::face, fid::eyes,
                                          fid::skin, fid::body, fid::ring, fid::watch};
    try {
        engine->add_feature(mine, nine);
        FAIL() << "accepted";
    } catch (const std::out_of_range& e) {
        EXPECT_NE(std::string(e.what()).find("array::at"), std::string::npos);
    }
    EXPECT_THROW(engine->add_feature(mine, {static_cast<fid>(32)}), std::runtime_error);
    EXPECT_THROW(engine->add_feature(nullptr, {}), std::invalid_argument);
    EXPECT_EQ(engine->registry().size(), 57u);
    EXPECT_EQ(engine->state(), recognizer_state::running);
}

TEST_F(engine_test, a_registry_out_of_dependency_order_fails_the_push_before_any_work)
{
    zvl::test::log_recorder records;
    engine->set_use_future_filter(false);
    // The lips network moves behind the lips-shine feature that needs it.
    auto lips = stand_in("Lips", fid::lips);
    const auto shine_id = zvl::interfaces::recognizer::get_feature_id(fid::lips_shine);
    engine->set_features({shine_id});
    const std::string expected = "At libs/recognizer/zvl/recognizer/recognizer:524. recognizer: no feature instance "
                                 "with id " +
                                 std::to_string(lips->get_id()) + " exists when requested as dependency for feature " +
                                 std::to_string(shine_id) + ". ensure feature list order is correct.";
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            push(1);
            FAIL() << "accepted";
        } catch (const std::logic_error& e) {
            EXPECT_EQ(e.what(), expected);
        }
    }
    frame_data frame = frame_with_image(2);
    EXPECT_FALSE(engine->process(frame));
    EXPECT_EQ(frame.frame_number, 2u);
    EXPECT_EQ(records.count(zvl::severity_level::error, "Recognizer",
                            "recognizer::process(): unexpected exception: " + expected),
              1u);
    EXPECT_TRUE(log.lines().empty());

    // Once the order is sound the frames left waiting flow again, without
    // waiting for another push.
    engine->set_features({lips->get_id()});
    EXPECT_EQ(pop(), 1u);
    EXPECT_EQ(pop(), 1u);
    EXPECT_EQ(pop(), std::nullopt);
    push(3);
    EXPECT_EQ(pop(), 3u);
}

TEST_F(engine_test, stop_empties_the_buffers_and_cleans_every_instance_and_resume_works_again)
{
    engine->set_use_future_filter(false);
    auto mine = feature("Mine", own_id<7>());
    activate({{mine, {}}});
    push(1);
    push(2);
    engine->stop();
    EXPECT_EQ(engine->state(), recognizer_state::stopped);
    EXPECT_TRUE(log.contains("Mine:clean"));
    EXPECT_EQ(pop(), std::nullopt);
    push(3); // stored, not processed while stopped
    engine->resume();
    EXPECT_EQ(pop(), 3u);
    push(4);
    EXPECT_EQ(pop(), 4u);
    EXPECT_EQ(pop(), std::nullopt);
}

TEST_F(engine_test, parked_instances_come_back_cleaned_only_when_they_were_idle)
{
    engine->set_use_future_filter(false);
    auto mine = feature("Mine", own_id<8>());
    auto other = feature("Other", own_id<9>());
    activate({{mine, {}}, {other, {}}});
    engine->set_features({mine->get_id()});
    ASSERT_TRUE(process(1));

    // The same set again: parked and restored without clean.
    engine->set_features({mine->get_id()});
    EXPECT_TRUE(engine->features_applied);
    ASSERT_TRUE(process(2));
    EXPECT_FALSE(log.contains("Mine:clean"));

    // Idle across a change: cleaned when it comes back.
    engine->set_features({other->get_id()});
    EXPECT_FALSE(engine->features_applied);
    ASSERT_TRUE(process(3));
    EXPECT_TRUE(engine->features_applied);
    engine->set_features({mine->get_id()});
    EXPECT_FALSE(log.contains("Mine:clean"));
    ASSERT_TRUE(process(4));
    EXPECT_LT(log.position("Mine:clean"), log.position("Mine:start:4"));
    EXPECT_FALSE(log.contains("Other:start:4"));
}

TEST_F(engine_test, get_feature_makes_an_inactive_instance_that_does_not_run)
{
    engine->set_use_future_filter(false);
    auto skelet = engine->get_feature(fid::hand_skelet);
    ASSERT_TRUE(skelet);
    EXPECT_EQ(skelet->get_name(), "HandSkeletDummy");
    EXPECT_EQ(engine->get_feature(fid::hand_skelet), skelet);
    frame_data frame = frame_with_image(1);
    ASSERT_TRUE(engine->process(frame));
    EXPECT_EQ(frame.find_event<zvl::hand_skelet_result>(), nullptr);
    // A feature that would publish on every frame stays silent while it is
    // only fetched.
    auto key = engine->get_feature(fid::chromakey);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->get_name(), "Chromakey");
    frame_data second = frame_with_image(2);
    ASSERT_TRUE(engine->process(second));
    EXPECT_EQ(second.find_event<zvl::chromakey_color_event>(), nullptr);
}

TEST_F(engine_test, a_negative_face_count_is_logged_and_ignored)
{
    zvl::test::log_recorder records;
    engine->set_max_faces(3);
    engine->set_max_faces(-1);
    EXPECT_EQ(engine->options().max_faces.load(), 3);
    EXPECT_EQ(records.count(zvl::severity_level::error, "Recognizer",
                            "Invalid param for set_max_faces. Faces count must not be a negative value. You set : -1"),
              1u);
    engine->set_max_faces(0);
    EXPECT_EQ(engine->options().max_faces.load(), 0);
}

// What a processed-frame callback asks of its own engine: the call
// returns without waiting for the chain that runs the callback, and takes
// effect by the time that chain has ended.
struct callback_call {
    const char* name;
    mode engine_mode;
    std::function<void(zvl::recognizer::impl&)> call;
    recognizer_state state_after;
    bool cleans;
};

void PrintTo(const callback_call& c, std::ostream* os) { *os << c.name; }

class calls_from_a_callback : public ::testing::TestWithParam<callback_call> {};

TEST_P(calls_from_a_callback, return_at_once_and_take_effect_when_the_chain_ends)
{
    const callback_call& c = GetParam();
    journal log;
    auto engine = std::make_unique<zvl::recognizer::impl>(c.engine_mode);
    engine->set_use_future_filter(false);
    auto mine = std::make_shared<recording_feature>("Mine", own_id<7>(), log);
    engine->add_feature(mine, {});
    engine->set_features({mine->get_id()});
    std::atomic<int> returned{0};
    auto callback = std::make_shared<zvl::recognizer::impl::frame_callback>([&](frame_data&) {
        if (returned.load() == 0)
            c.call(*engine);
        ++returned;
    });
    engine->set_on_data_processed_callback(callback);
    frame_data frame = frame_with_image(1);
    engine->push_frame_data(frame);
    ASSERT_TRUE(zvl::test::eventually([&] { return returned.load() > 0; }));
    // The chain ends on the shared queue or on the pushing thread.
    zvl::gcd_scheduler::instance().wait_idle();
    EXPECT_EQ(engine->state(), c.state_after);
    EXPECT_EQ(log.contains("Mine:clean"), c.cleans);
    frame_data popped;
    EXPECT_EQ(engine->pop_frame_data(popped), !c.cleans);
    engine.reset();
    zvl::gcd_scheduler::instance().wait_idle();
}

INSTANTIATE_TEST_SUITE_P(
    calls, calls_from_a_callback,
    ::testing::Values(
        callback_call{"stop_async", mode::asynchronous, [](auto& e) { e.stop(); }, recognizer_state::stopped, true},
        callback_call{"stop_sync", mode::synchronous, [](auto& e) { e.stop(); }, recognizer_state::stopped, true},
        callback_call{"clear_async", mode::asynchronous, [](auto& e) { e.clear(); }, recognizer_state::running, true},
        callback_call{"pause_async", mode::asynchronous, [](auto& e) { e.pause(); }, recognizer_state::paused, false},
        // The resume comes after the stop's clear, which drops the frame
        // finished before it.
        callback_call{"stop_and_resume_async", mode::asynchronous,
                      [](auto& e) {
                          e.stop();
                          e.resume();
                      },
                      recognizer_state::running, true},
        callback_call{"stop_and_resume_sync", mode::synchronous,
                      [](auto& e) {
                          e.stop();
                          e.resume();
                      },
                      recognizer_state::running, true},
        callback_call{"switch_mode_async", mode::asynchronous, [](auto& e) { e.set_mode(mode::synchronous); },
                      recognizer_state::running, false},
        callback_call{"hold_chains_async", mode::asynchronous, [](auto& e) { auto hold = e.hold_chains(); },
                      recognizer_state::running, false},
        callback_call{"hold_chains_sync", mode::synchronous, [](auto& e) { auto hold = e.hold_chains(); },
                      recognizer_state::running, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(calls_from_a_callback, process_of_the_same_engine_fails_at_once)
{
    for (const mode engine_mode : {mode::asynchronous, mode::synchronous}) {
        auto engine = std::make_unique<zvl::recognizer::impl>(engine_mode);
        engine->set_use_future_filter(false);
        std::atomic<int> answers{0};
        std::atomic<bool> processed{true};
        auto callback = std::make_shared<zvl::recognizer::impl::frame_callback>([&](frame_data&) {
            if (answers.load() != 0)
                return;
            frame_data other = frame_with_image(2);
            processed = engine->process(other);
            ++answers;
        });
        engine->set_on_data_processed_callback(callback);
        frame_data frame = frame_with_image(1);
        engine->push_frame_data(frame);
        ASSERT_TRUE(zvl::test::eventually([&] { return answers.load() > 0; }));
        zvl::gcd_scheduler::instance().wait_idle();
        EXPECT_FALSE(processed.load());
        // The chain that called went on and delivered its frame.
        frame_data popped;
        EXPECT_TRUE(engine->pop_frame_data(popped));
        engine.reset();
        zvl::gcd_scheduler::instance().wait_idle();
    }
}

// A hold taken while a chain runs is had once that chain has ended; a frame
// pushed while it is held starts no chain while it is held.
TEST(chain_hold, waits_for_the_chain_in_flight_and_lets_none_start)
{
    auto engine = std::make_unique<zvl::recognizer::impl>(mode::asynchronous);
    engine->set_use_future_filter(false);
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    int entered = 0;
    int left = 0;
    auto callback = std::make_shared<zvl::recognizer::impl::frame_callback>([&](frame_data&) {
        std::unique_lock lock(mutex);
        ++entered;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        ++left;
    });
    engine->set_on_data_processed_callback(callback);
    frame_data first = frame_with_image(1);
    engine->push_frame_data(first);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return entered == 1; }));
    }
    int left_when_held = -1;
    int entered_while_held = -1;
    std::thread holder([&] {
        const auto hold = engine->hold_chains();
        {
            std::lock_guard lock(mutex);
            left_when_held = left;
        }
        frame_data second = frame_with_image(2);
        engine->push_frame_data(second);
        zvl::gcd_scheduler::instance().wait_idle();
        std::lock_guard lock(mutex);
        entered_while_held = entered;
    });
    // Let the holder get to its wait; it must not be let through before the
    // callback returns, however long that takes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    }
    holder.join();
    EXPECT_EQ(left_when_held, 1);
    EXPECT_EQ(entered_while_held, 1);

    frame_data third = frame_with_image(3);
    engine->push_frame_data(third);
    zvl::gcd_scheduler::instance().wait_idle();
    EXPECT_GE(entered, 2);
    engine.reset();
    zvl::gcd_scheduler::instance().wait_idle();
}

// Holds, stops and destruction while chains run, in either mode.
class in_either_mode : public ::testing::TestWithParam<mode> {
protected:
    void TearDown() override
    {
        engine.reset();
        zvl::gcd_scheduler::instance().wait_idle();
    }

    void push(std::uint64_t number)
    {
        frame_data frame = frame_with_image(number);
        engine->push_frame_data(frame);
    }

    // Frame number of the next popped frame, or nothing.
    std::optional<std::uint64_t> pop() { return pop_number(*engine); }

    // Waits until no chain is in flight and the shared queue has nothing of
    // it left; frames left waiting for a chain keep the engine busy.
    void settle()
    {
        EXPECT_TRUE(zvl::test::eventually([&] { return engine->idle(); }));
        zvl::gcd_scheduler::instance().wait_idle();
    }

    // Outlives the engine, whose features write to it.
    journal log;
    std::unique_ptr<zvl::recognizer::impl> engine = std::make_unique<zvl::recognizer::impl>(GetParam());
};

// The end of a hold starts the chains that the frames pushed meanwhile
// need: nothing else would start them before the next push, and every pop
// after it would return the frame before.
TEST_P(in_either_mode, frames_pushed_while_chains_are_held_are_processed_once_the_hold_ends)
{
    using pushes_fn = std::function<void()>;
    struct holding {
        const char* name;
        // Runs the pushes while the chains are held.
        std::function<void(zvl::recognizer::impl&, const pushes_fn&)> hold;
    };
    const holding holdings[] = {
        // As a host's set_frame_processor does, with a camera thread pushing.
        {"hold_chains",
         [](zvl::recognizer::impl& e, const pushes_fn& pushes) {
             const auto hold = e.hold_chains();
             std::thread camera(pushes);
             camera.join();
         }},
        // As the feature-set operations do.
        {"run_paused", [](zvl::recognizer::impl& e, const pushes_fn& pushes) { e.run_paused(pushes); }},
    };
    for (const holding& h : holdings) {
        SCOPED_TRACE(h.name);
        engine = std::make_unique<zvl::recognizer::impl>(GetParam());
        engine->set_use_future_filter(false);
        h.hold(*engine, [&] {
            push(1);
            push(2);
            EXPECT_FALSE(engine->idle());
        });
        // A synchronous chain has run as the hold ended.
        zvl::gcd_scheduler::instance().wait_idle();
        EXPECT_TRUE(engine->idle());
        EXPECT_EQ(pop(), 1u);
        EXPECT_EQ(pop(), 2u);
        EXPECT_EQ(pop(), std::nullopt);
        push(3);
        zvl::gcd_scheduler::instance().wait_idle();
        EXPECT_EQ(pop(), 3u);
    }
}

// Frames left waiting for a chain (pushed while paused or stopped, or
// refused by the start rule while three finished frames waited) get their
// chains from the resume or the next push: the pops return them, and after
// them each push pops its own frame, not the one before.
TEST_P(in_either_mode, frames_left_waiting_for_a_chain_are_processed_and_the_engine_does_not_fall_behind)
{
    struct waiting_case {
        const char* name;
        // Leaves frames in the input buffer with no chain for them.
        std::function<void()> leave;
        std::function<void()> recover;
        std::vector<std::uint64_t> popped;
    };
    const auto three_finished = [this] {
        for (std::uint64_t n = 1; n <= 3; ++n) {
            push(n);
            settle();
        }
        push(4); // refused: three finished frames wait
        EXPECT_EQ(pop(), 2u); // the output buffer keeps 2 and 3
    };
    const auto paused_pushes = [this] {
        engine->pause();
        for (std::uint64_t n = 1; n <= 3; ++n)
            push(n);
    };
    const auto stopped_pushes = [this] {
        engine->stop();
        for (std::uint64_t n = 1; n <= 3; ++n)
            push(n);
    };
    const auto resume = [this] { engine->resume(); };
    const waiting_case cases[] = {
        // The input buffer keeps the two newest.
        {"paused", paused_pushes, resume, {2, 3}},
        {"stopped", stopped_pushes, resume, {2, 3}},
        {"start_rule_then_resume", three_finished, resume, {3, 4}},
        // Chains for 4 and 5; the output buffer keeps the two newest.
        {"start_rule_then_push", three_finished, [this] { push(5); }, {4, 5}},
    };
    for (const waiting_case& c : cases) {
        SCOPED_TRACE(c.name);
        engine = std::make_unique<zvl::recognizer::impl>(GetParam());
        engine->set_use_future_filter(false);
        c.leave();
        EXPECT_FALSE(engine->idle());
        c.recover();
        settle();
        EXPECT_EQ(engine->state(), recognizer_state::running);
        for (std::uint64_t n : c.popped)
            EXPECT_EQ(pop(), n);
        EXPECT_EQ(pop(), std::nullopt);
        for (std::uint64_t n = 10; n < 13; ++n) {
            push(n);
            settle();
            EXPECT_EQ(pop(), n);
        }
        EXPECT_EQ(pop(), std::nullopt);
    }
}

// A callback stops its engine, and the engine is resumed from that callback
// or from a host thread while the calling chain still runs; a host thread
// then pushes the next frame, whose chain waits behind the calling one. As
// after the same calls from a host thread, the stop's clear takes what came
// before it (every feature cleaned once, the frame finished earlier and the
// callback's own frame dropped), and the frame pushed after the resume is
// processed after the clean and popped.
TEST_P(in_either_mode, a_stop_then_resume_from_a_callback_clears_what_came_before_and_keeps_what_follows)
{
    struct resume_case {
        const char* name;
        std::function<void(zvl::recognizer::impl&)> in_callback;
        // On the host thread once the callback has made its calls.
        std::function<void(zvl::recognizer::impl&)> from_host;
    };
    const resume_case cases[] = {
        {"resume_in_the_callback",
         [](zvl::recognizer::impl& e) {
             e.stop();
             e.resume();
         },
         [](zvl::recognizer::impl&) {}},
        {"resume_from_the_host", [](zvl::recognizer::impl& e) { e.stop(); },
         [](zvl::recognizer::impl& e) { e.resume(); }},
    };
    for (const resume_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Outlives the engine, whose feature writes to it.
        journal record;
        engine = std::make_unique<zvl::recognizer::impl>(GetParam());
        engine->set_use_future_filter(false);
        auto mine = std::make_shared<recording_feature>("Mine", own_id<7>(), record);
        engine->add_feature(mine, {});
        engine->set_features({mine->get_id()});
        gate called;
        gate pushed;
        auto callback = std::make_shared<zvl::recognizer::impl::frame_callback>([&](frame_data& frame) {
            if (frame.frame_number != 1)
                return;
            c.in_callback(*engine);
            called.open();
            pushed.wait();
        });
        engine->set_on_data_processed_callback(callback);
        push(0); // finished before the stop, and not popped
        settle();
        // A synchronous chain runs on the thread that pushed its frame.
        std::thread camera([&] { push(1); });
        called.wait();
        c.from_host(*engine);
        push(2);
        pushed.open();
        camera.join();
        settle();
        EXPECT_EQ(engine->state(), recognizer_state::running);
        EXPECT_EQ(count(record, "Mine:clean"), 1);
        EXPECT_LT(record.position("Mine:clean"), record.position("Mine:start:2"));
        EXPECT_EQ(pop(), 2u);
        EXPECT_EQ(pop(), std::nullopt);
        push(3);
        settle();
        EXPECT_EQ(pop(), 3u);
        EXPECT_EQ(pop(), std::nullopt);
        EXPECT_EQ(count(record, "Mine:clean"), 1);
        engine.reset();
        zvl::gcd_scheduler::instance().wait_idle();
    }
}

// An engine whose callback has stopped it is destroyed while that chain
// still runs: the destructor waits for the chain, which uses the engine to
// its end.
TEST_P(in_either_mode, destruction_waits_for_the_chain_of_a_callback_that_stopped_the_engine)
{
    engine->set_use_future_filter(false);
    zvl::recognizer::impl* raw = engine.get();
    gate stopped;
    gate destroyed;
    std::atomic<bool> callback_returned{false};
    auto callback = std::make_shared<zvl::recognizer::impl::frame_callback>([&, raw](frame_data&) {
        raw->stop();
        stopped.open();
        // Ends by its bound when the destruction waits for this chain, as
        // it must.
        destroyed.wait_for(std::chrono::milliseconds(100));
        callback_returned = true;
    });
    engine->set_on_data_processed_callback(callback);
    std::thread camera([&, raw] {
        frame_data frame = frame_with_image(1);
        raw->push_frame_data(frame);
    });
    stopped.wait();
    engine.reset();
    EXPECT_TRUE(callback_returned.load());
    destroyed.open();
    camera.join();
}

INSTANTIATE_TEST_SUITE_P(modes, in_either_mode, ::testing::Values(mode::asynchronous, mode::synchronous),
                         [](const auto& info) { return info.param == mode::asynchronous ? "async" : "sync"; });

TEST(recognizer_mode, a_mode_other_than_the_two_is_refused)
{
    EXPECT_THROW(zvl::interfaces::recognizer::create(static_cast<mode>(2)), std::invalid_argument);
    EXPECT_THROW(zvl::recognizer::impl(static_cast<mode>(-1)), std::invalid_argument);
}

TEST(recognizer_interface, facade_pushes_pops_and_processes_frames_made_by_create)
{
    auto recognizer = zvl::interfaces::recognizer::create(mode::synchronous);
    recognizer->set_use_future_filter(false);
    recognizer->set_features({fid::hand_skelet});
    auto frame = zvl::interfaces::frame_data::create();
    frame->add_full_img(small_image());
    frame->set_frame_number(4);
    recognizer->push_frame_data(frame);
    auto out = zvl::interfaces::frame_data::create();
    ASSERT_TRUE(recognizer->pop_frame_data(out));
    EXPECT_EQ(std::static_pointer_cast<zvl::frame_data>(out)->frame_number, 4u);
    EXPECT_NE(std::static_pointer_cast<zvl::frame_data>(out)->find_event<zvl::hand_skelet_result>(), nullptr);
    EXPECT_FALSE(recognizer->pop_frame_data(out));
    EXPECT_EQ(recognizer->get_feature(fid::hand_skelet)->get_name(), "HandSkeletDummy");

    recognizer->stop();
    recognizer->resume();
    EXPECT_TRUE(recognizer->process(out));
    EXPECT_THROW(recognizer->push_frame_data(nullptr), std::invalid_argument);
    EXPECT_THROW(recognizer->set_features({static_cast<fid>(43)}), std::runtime_error);
}

} // namespace
