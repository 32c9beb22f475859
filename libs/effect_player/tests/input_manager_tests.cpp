/*
 * Checks how host calls about touches, gestures and action keys come out as events on an event
 * manager. Most tests share a fixture whose listeners append what they receive to one vector per
 * event type; a test calls the input manager and then reads the vectors by index, which relies on
 * delivery before the call returns. The touch tests also follow the state kept between calls, the
 * touches that have begun and not yet ended, which a release publishes in a single ended event.
 * The threaded test stands outside the fixture and counts events under its own lock.
 */
#include <zvl/effect_player/internal/input/input_manager.hpp>
#include <zvl/types/event_manager.hpp>
#include <zvl/types/shared_events.hpp>

#include <gmock/gmock.h>

#include <map>
#include <mutex>
#include <thread>

namespace zvl {
namespace {

// Touches as (id -> (x, y)) for comparison.
std::map<std::int64_t, std::pair<float, float>> positions(const touches_t& touches)
{
    std::map<std::int64_t, std::pair<float, float>> out;
    for (const auto& [id, t] : touches) {
        // EXPECT, because a fatal ASSERT cannot be used in a function that returns a value. A
        // mismatch is reported and the copying goes on.
        EXPECT_EQ(t.id, id);
        out[id] = {t.x, t.y};
    }
    return out;
}

class input_manager_test : public ::testing::Test {
protected:
    input_manager_test()
    {
        // The static casts in these listeners rely on each one being registered under the type id
        // of the class it casts to. Keeping the shared pointers lets tests inspect events long
        // after the callback.
        events.add_listener(touch_event::static_type_id(), [this](const shared_event& e) {
            touches.push_back(std::static_pointer_cast<const touch_event>(e));
        });
        events.add_listener(gesture_event::static_type_id(), [this](const shared_event& e) {
            gestures.push_back(std::static_pointer_cast<const gesture_event>(e));
        });
        events.add_listener(action_key_event::static_type_id(), [this](const shared_event& e) {
            keys.push_back(std::static_pointer_cast<const action_key_event>(e));
        });
    }

    event_manager events;
    // Built from events, so it has to be declared after it: members are constructed in declaration
    // order.
    input_manager input{events};
    std::vector<std::shared_ptr<const touch_event>> touches;
    std::vector<std::shared_ptr<const gesture_event>> gestures;
    std::vector<std::shared_ptr<const action_key_event>> keys;
};

using position_map = std::map<std::int64_t, std::pair<float, float>>;

TEST_F(input_manager_test, a_touch_keeps_the_place_it_began_at)
{
    input.on_touches_began({{1, {10.f, 20.f, 1}}, {2, {30.f, 40.f, 2}}});
    // A second begin for a held id is published with its new place, (99, 99), but does not replace
    // the stored one. The release below therefore still reports touch 1 at (10, 20), and the move
    // to (50, 60) leaves no trace there either.
    input.on_touches_began({{1, {99.f, 99.f, 1}}});
    input.on_touches_moved({{1, {50.f, 60.f, 1}}});
    ASSERT_EQ(touches.size(), 3u);
    EXPECT_EQ(touches[0]->phase, touch_event::began);
    EXPECT_EQ(positions(touches[1]->touches), (position_map{{1, {99.f, 99.f}}}));
    EXPECT_EQ(touches[2]->phase, touch_event::moved);

    input.release_all_touches();
    ASSERT_EQ(touches.size(), 4u);
    EXPECT_EQ(touches[3]->phase, touch_event::ended);
    EXPECT_EQ(positions(touches[3]->touches), (position_map{{1, {10.f, 20.f}}, {2, {30.f, 40.f}}}));
}

TEST_F(input_manager_test, ending_touches_publishes_what_was_given)
{
    // Touch 3 never began, yet its end is published just as given.
    input.on_touches_ended({{3, {1.f, 2.f, 3}}});
    ASSERT_EQ(touches.size(), 1u);
    EXPECT_EQ(touches[0]->phase, touch_event::ended);
    EXPECT_EQ(positions(touches[0]->touches), (position_map{{3, {1.f, 2.f}}}));

    input.on_touches_began({{1, {1.f, 1.f, 1}}, {2, {2.f, 2.f, 2}}});
    // Cancelling removes touch 2 from the held ones by its id, though its place differs from where
    // it began, so the release that follows carries touch 1 alone.
    input.on_touches_cancelled({{2, {5.f, 5.f, 2}}});
    EXPECT_EQ(touches.back()->phase, touch_event::cancelled);
    input.release_all_touches();
    EXPECT_EQ(positions(touches.back()->touches), (position_map{{1, {1.f, 1.f}}}));
}

TEST_F(input_manager_test, releasing_twice_publishes_an_empty_end)
{
    input.on_touches_began({{1, {1.f, 1.f, 1}}, {2, {2.f, 2.f, 2}}});
    input.release_all_touches();
    // Nothing is held by now, but an ended event is still published, with no touches in it. That
    // makes three events: the begin, the end of both touches and the empty end.
    input.release_all_touches();
    ASSERT_EQ(touches.size(), 3u);
    EXPECT_EQ(touches[1]->touches.size(), 2u);
    EXPECT_EQ(touches[2]->phase, touch_event::ended);
    EXPECT_TRUE(touches[2]->touches.empty());
}

TEST(input_manager, touches_released_by_another_thread_while_the_host_touches)
{
    // Pause, stop and surface loss end the touches from their own threads
    // while the host's input thread begins and ends others.
    event_manager events;
    // The listener runs on whichever thread publishes, so both maps need this lock.
    std::mutex seen_mutex;
    std::map<std::int64_t, int> began;
    std::map<std::int64_t, int> ended;
    events.add_listener(touch_event::static_type_id(), [&](const shared_event& e) {
        const auto& touch = static_cast<const touch_event&>(*e);
        std::lock_guard lock(seen_mutex);
        for (const auto& entry : touch.touches)
            ++(touch.phase == touch_event::began ? began : ended)[entry.first];
    });
    input_manager input{events};
    constexpr int touches = 2000;
    std::thread host([&] {
        for (int i = 0; i < touches; ++i) {
            const touches_t touch{{i, {float(i), 1.f, i}}};
            input.on_touches_began(touch);
            if (i % 2 == 0)
                input.on_touches_ended(touch);
        }
    });
    // 500 releases compete with the host's 2000 begins; each ends whatever happens to be held at
    // that moment.
    for (int i = 0; i < touches / 4; ++i)
        input.release_all_touches();
    host.join();
    // With the host joined, this release ends the odd touches still held. The second one must find
    // none of them: a touch left behind would be counted twice and fail the check for exactly one
    // end.
    input.release_all_touches();
    input.release_all_touches();

    std::lock_guard lock(seen_mutex);
    EXPECT_EQ(began.size(), std::size_t{touches});
    // Indexing the map gives 0 for a touch that was never ended, so a lost end fails here too. An
    // even touch may reach 2, since the host's own end is published even after a release.
    for (int i = 0; i < touches; ++i) {
        // An even touch may also be released before the host ends it; an
        // odd one ends once, by a release.
        if (i % 2 != 0)
            ASSERT_EQ(ended[i], 1) << "touch " << i;
        else
            ASSERT_GE(ended[i], 1) << "touch " << i;
    }
}

TEST_F(input_manager_test, gestures_carry_their_kind_and_payload)
{
    input.on_long_tap_gesture({1.f, 2.f});
    input.on_double_tap_gesture({3.f, 4.f});
    input.on_swipe_gesture(-0.9f, 2.7f);
    input.on_scale_gesture(1.5f);
    input.on_rotation_gesture(-30.f);
    input.on_gesture_ended("");
    ASSERT_EQ(gestures.size(), 6u);
    using kind = gesture_event::kind_t;
    const std::vector<kind> kinds = {kind::long_tap, kind::double_tap, kind::swipe,
                                     kind::scale,    kind::rotation,   kind::ended};
    for (std::size_t i = 0; i < kinds.size(); ++i)
        EXPECT_EQ(gestures[i]->kind, kinds[i]) << i;
    EXPECT_EQ(std::get<point2d>(gestures[0]->payload).x, 1.f);
    EXPECT_EQ(std::get<point2d>(gestures[1]->payload).y, 4.f);
    // Swipe distances become whole numbers by dropping the fraction: -0.9 gives 0 and 2.7 gives 2.
    // The extra parentheses keep the commas in the template arguments from splitting the macro's
    // arguments.
    EXPECT_EQ((std::get<std::pair<std::int64_t, std::int64_t>>(gestures[2]->payload)),
              (std::pair<std::int64_t, std::int64_t>(0, 2)));
    EXPECT_EQ(std::get<float>(gestures[3]->payload), 1.5f);
    EXPECT_EQ(std::get<float>(gestures[4]->payload), -30.f);
    EXPECT_EQ(std::get<std::string>(gestures[5]->payload), "");
}

TEST_F(input_manager_test, swipes_beyond_whole_numbers_stay_defined)
{
    // Converting a NaN or an out-of-range float to an integer is undefined in C++, so such values
    // have to be handled before the cast. NaN becomes 0, and 1e30 or an infinity stops at the
    // nearest 64-bit limit.
    input.on_swipe_gesture(std::nanf(""), 1e30f);
    input.on_swipe_gesture(-1e30f, -std::numeric_limits<float>::infinity());
    using pair = std::pair<std::int64_t, std::int64_t>;
    EXPECT_EQ(std::get<pair>(gestures[0]->payload), pair(0, std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(std::get<pair>(gestures[1]->payload),
              pair(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()));
}

TEST_F(input_manager_test, action_keys_carry_their_code)
{
    input.on_action_key_down(13);
    // A negative code passes through unchanged.
    input.on_action_key_up(-1);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0]->action, action_key_event::key_down);
    EXPECT_EQ(keys[0]->key_code, 13);
    EXPECT_EQ(keys[1]->action, action_key_event::key_up);
    EXPECT_EQ(keys[1]->key_code, -1);
}

} // namespace
} // namespace zvl
