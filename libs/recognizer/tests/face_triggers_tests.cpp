// The five facial triggers read the first face's action units with strict
// thresholds and fall back to their defaults without units.

#include "face_analysis_fixtures.hpp"

#include <zvl/recognizer/internal/features/face/face_triggers.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace face_fixtures;
namespace features = zvl::features;

// Each test builds a frame with chosen action units, runs the trigger features on it and compares
// the events they leave there. run_all is the common path: it processes the frame with all five
// features, then gathers their events into one trigger_values. The frame is the sole link between
// test and feature, so the units must be added before run_all is called.
struct trigger_values {
    bool mouth_open, smile, brows_raised, brows_shifted, left_open, right_open;
    bool operator==(const trigger_values&) const = default;
};

// Lets gtest print a mismatch as six digits in field order, for example 000011 for closed mouth,
// resting brows and open eyes. It stays in the namespace of trigger_values so that
// argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& os, const trigger_values& v)
{
    return os << v.mouth_open << v.smile << v.brows_raised << v.brows_shifted << v.left_open << v.right_open;
}

// A missing event fails the test but still yields false, so the remaining flags are gathered and
// compared as well.
template <class E>
bool value_of(const zvl::frame_data& frame)
{
    const auto* e = frame.find_event<E>();
    EXPECT_TRUE(e);
    return e && e->value;
}

// Makes new feature instances on each call, so nothing a trigger might remember can pass from one
// case to the next.
trigger_values run_all(const std::shared_ptr<zvl::frame_data>& frame)
{
    features::open_mouth mouth;
    features::smile smile;
    features::raised_brows raised;
    features::shifted_brows shifted;
    features::eyes_closed eyes;
    for (zvl::interfaces::feature* f :
         std::initializer_list<zvl::interfaces::feature*>{&mouth, &smile, &raised, &shifted, &eyes})
        postprocess(*f, frame);
    // Both eye flags come in one event, so value_of does not fit here. The pointer is tested again
    // below because EXPECT_TRUE does not stop the function.
    const auto* state = frame->find_event<zvl::eye_state>();
    EXPECT_TRUE(state);
    return {value_of<zvl::mouth_open_event>(*frame),
            value_of<zvl::smile_event>(*frame),
            value_of<zvl::brows_raised_event>(*frame),
            value_of<zvl::brows_shifted_event>(*frame),
            state && state->left_open,
            state && state->right_open};
}

TEST(face_triggers, thresholds_are_strict_and_read_the_named_units)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct trigger_case {
        const char* name;
        std::initializer_list<std::pair<std::size_t, float>> units;
        trigger_values expected;
    };
    // The mouth rows fit unit 11 minus unit 12 plus unit 13: 0.5 - 0.4 + 0.1 is exactly the limit
    // of 0.2 and stays closed, while 0.5 - 0.2 = 0.3 opens it. A smile needs both sides above 0.2,
    // but one raised outer brow is enough.
    const trigger_case cases[] = {
        {"nothing", {}, {false, false, false, false, true, true}},
        {"mouth sum at 0.2", {{11, 0.5f}, {12, 0.4f}, {13, 0.1f}}, {false, false, false, false, true, true}},
        {"mouth sum above 0.2", {{11, 0.5f}, {12, 0.2f}}, {true, false, false, false, true, true}},
        {"funnel opens the mouth", {{13, 0.25f}}, {true, false, false, false, true, true}},
        {"one smile side", {{17, 0.9f}, {18, 0.2f}}, {false, false, false, false, true, true}},
        {"both smile sides", {{17, 0.21f}, {18, 0.21f}}, {false, true, false, false, true, true}},
        {"outer brow at 0.6", {{3, 0.6f}, {4, 0.6f}}, {false, false, false, false, true, true}},
        {"one outer brow up", {{4, 0.61f}}, {false, false, true, false, true, true}},
        {"one brow down", {{0, 0.41f}}, {false, false, false, true, true, true}},
        {"blink at 0.4 stays open", {{37, 0.4f}, {38, 0.4f}}, {false, false, false, false, true, true}},
        {"right blink closes the first flag", {{37, 0.5f}}, {false, false, false, false, false, true}},
        {"left blink closes the second flag", {{38, 0.5f}}, {false, false, false, false, true, false}},
        {"a blink that is not a number is open", {{37, nan}, {38, nan}}, {false, false, false, false, true, true}},
    };
    for (const auto& c : cases) {
        auto frame = frame_with_faces({face_with_points(neutral_points())});
        add_units(*frame, c.units);
        EXPECT_EQ(run_all(frame), c.expected) << c.name;
    }
}

TEST(face_triggers, defaults_without_units_and_nothing_without_a_result)
{
    const trigger_values defaults{false, false, false, false, true, true};

    auto no_units = frame_with_faces({face_with_points(neutral_points())});
    EXPECT_EQ(run_all(no_units), defaults);

    // Only the first record counts, even when a later face is tracked.
    auto first_untracked = frame_with_faces({zvl::face_data{}, face_with_points(neutral_points())});
    zvl::interfaces::action_units tracked;
    // Units of 1 would set the flags and close both eyes if this second record were read, so
    // getting the defaults proves that it is not.
    tracked.units.assign(51, 1.f);
    first_untracked->add_event(
        zvl::make_event<zvl::action_units_data>(std::vector{zvl::interfaces::action_units{}, tracked}));
    EXPECT_EQ(run_all(first_untracked), defaults);

    // Units too short to hold the named ones count as none.
    auto short_units = frame_with_faces({face_with_points(neutral_points())});
    zvl::interfaces::action_units few;
    // Twelve units cover indices 0 to 11. The brow units 0, 3 and 4 are present and high, yet no
    // brow flag may be set: a short record is refused as a whole.
    few.units.assign(12, 1.f);
    short_units->add_event(zvl::make_event<zvl::action_units_data>(std::vector{few}));
    EXPECT_EQ(run_all(short_units), defaults);

    // Without a recognition result the triggers add no event at all, not even a default one.
    // run_all cannot be used here because it expects the events to exist.
    auto no_result = std::make_shared<zvl::frame_data>();
    add_units(*no_result, {{11, 1.f}});
    features::open_mouth mouth;
    features::eyes_closed eyes;
    postprocess(mouth, no_result);
    postprocess(eyes, no_result);
    EXPECT_FALSE(no_result->find_event<zvl::mouth_open_event>());
    EXPECT_FALSE(no_result->find_event<zvl::eye_state>());
}

} // namespace
