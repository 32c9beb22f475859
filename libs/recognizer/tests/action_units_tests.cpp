// Action units from injected fitted faces: calibration, the model stages,
// smoothing, damping and the per-instance state.

#include "face_analysis_fixtures.hpp"

#include <zvl/recognizer/internal/features/face/action_units.hpp>
#include <zvl/recognizer/internal/features/face/action_units_tables.hpp>
#include <zvl/recognizer/internal/features/face/face_triggers.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using namespace face_fixtures;
using zvl::action_units_data;
using zvl::features::action_units_model;
using zvl::features::actionunits;
namespace au = zvl::features::au;

constexpr float degrees = std::numbers::pi_v<float> / 180.f;

// Returns null when the frame carries no action units event. The pointer refers into the frame, so
// it is good only as long as the frame lives.
const action_units_data* units_of(const zvl::frame_data& frame) { return frame.find_event<action_units_data>(); }

// Runs one frame with one face through the feature and returns its record.
zvl::interfaces::action_units run(actionunits& feature, const points68& points, float pitch = 0.f, float yaw = 0.f)
{
    // A fresh frame is built on each call, so whatever carries over between two calls is held by
    // the feature and not by the frame.
    auto frame = frame_with_faces({face_with_points(points, pitch, yaw)});
    postprocess(feature, frame);
    const auto* event = units_of(*frame);
    EXPECT_TRUE(event);
    // A missing event fails the test without ending it, because the ASSERT macros need a function
    // that returns void. The default record stands in so that the null pointer is not read here.
    return event ? event->faces.at(0) : zvl::interfaces::action_units{};
}

// Takes the feature through its whole calibration with the neutral face. The next call to run is
// then the first one that can show units beyond the pose rules.
void calibrate(actionunits& feature)
{
    for (int i = 0; i < action_units_model::calibration_frames; ++i)
        run(feature, neutral_points());
}

// The mouth points 48..67 moved by a multiple of a 40-value mouth base.
points68 mouth_moved(const std::array<float, 40>& base, float amount)
{
    // The 40 values are x, y pairs of 20 points, so value j of the base goes to p[96 + j], and the
    // last one, j = 39, lands on p[135], the end of the array.
    points68 p = neutral_points();
    for (std::size_t j = 0; j < 40; ++j)
        p[2 * 48 + j] += amount * base[j];
    return p;
}

// The points moved along the transposed weight row, which the row reads as
// a positive response.
template <std::size_t N>
points68 moved_along(const std::array<float, N>& row, const std::vector<int>& point_ids, float amount)
{
    // The row holds x, y pairs in the order of point_ids, not by point number. With the jaw and
    // nose ids, k = 17 is point 31, so row[34] and row[35] move p[62] and p[63]. The displacement
    // times the row gives amount times the sum of the squared weights, so the sign of the response
    // follows the sign of amount. The row needs at least two values for each id.
    points68 p = neutral_points();
    for (std::size_t k = 0; k < point_ids.size(); ++k) {
        auto i = static_cast<std::size_t>(point_ids[k]);
        p[2 * i] += amount * row[2 * k];
        p[2 * i + 1] += amount * row[2 * k + 1];
    }
    return p;
}

std::vector<int> jaw_nose_point_ids()
{
    // The order is part of the contract: moved_along pairs the k-th id with weights 2k and 2k + 1.
    // The 17 jaw points and 4 nose points use 42 weights, and point 33 is left out, so ids and
    // weight positions part company from there on.
    std::vector<int> ids;
    for (int k = 0; k <= 16; ++k)
        ids.push_back(k);
    for (int k : {31, 32, 34, 35})
        ids.push_back(k);
    return ids;
}

TEST(action_units, frame_events_decide_whether_and_what_is_published)
{
    actionunits feature;
    // A frame without a recognition result gets no event at all, while the frame below, with a
    // result that lists no faces, gets an event with an empty list. Readers can so tell "not
    // looked at" from "nobody there".
    auto no_result = std::make_shared<zvl::frame_data>();
    postprocess(feature, no_result);
    EXPECT_FALSE(units_of(*no_result));

    auto no_faces = frame_with_faces({});
    postprocess(feature, no_faces);
    ASSERT_TRUE(units_of(*no_faces));
    EXPECT_TRUE(units_of(*no_faces)->faces.empty());

    // An untracked face keeps a default record at its own index.
    zvl::face_data untracked;
    // The latents are nonzero on purpose: a record that copied the pose of this face would show
    // 0.3 in rot_x, where the check below wants 0.
    untracked.latents.assign(36, 0.3f);
    auto mixed = frame_with_faces({untracked, face_with_points(neutral_points(), 0.1f, 0.f, 0.2f)});
    postprocess(feature, mixed);
    const auto& faces = units_of(*mixed)->faces;
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_TRUE(faces[0].units.empty());
    EXPECT_EQ(faces[0].rot_x, 0.f);
    EXPECT_EQ(faces[1].units.size(), 51u);
    // This is the first pose the feature sees for a tracked face, so the pose filter passes it
    // through unchanged and the values can be compared directly.
    EXPECT_FLOAT_EQ(faces[1].rot_x, 0.1f);
    EXPECT_FLOAT_EQ(faces[1].rot_z, 0.2f);

    // A frame that already carries action units keeps them alone.
    auto carried = frame_with_faces({face_with_points(neutral_points())});
    // The feature is still calibrating here and would write 0 to unit 5 of a record of its own, so
    // a remaining 0.5 shows that the carried event was not replaced.
    add_units(*carried, {{5, 0.5f}});
    postprocess(feature, carried);
    EXPECT_EQ(units_of(*carried)->faces.at(0).units[5], 0.5f);

    // A face without a mesh is not read out of bounds: it stays untracked.
    zvl::face_data no_mesh = face_with_points(neutral_points());
    // Thirty floats are ten vertices, far fewer than the landmarks need, while detected stays 1.
    // The length of the mesh therefore has to be checked apart from the detected flag.
    no_mesh.vertices.resize(30);
    auto short_mesh = frame_with_faces({no_mesh});
    postprocess(feature, short_mesh);
    EXPECT_TRUE(units_of(*short_mesh)->faces.at(0).units.empty());
}

TEST(action_units, calibration_leaves_only_eye_look_units_until_the_51st_estimation)
{
    actionunits feature;
    // An open jaw during calibration cannot show: only the pose rules act.
    points68 open = moved_along(zvl::features::au_jaw_nose_weights[2], jaw_nose_point_ids(), 400.f);
    // Odd estimations show the open jaw and even ones the neutral face, 25 of each, which puts the
    // calibrated mean half way between the two. The pitch of 0.1 gives the pose rules something to
    // report meanwhile.
    for (int i = 1; i <= 50; ++i) {
        auto record = run(feature, i % 2 ? open : neutral_points(), 0.1f);
        // Units 0 to 42 have to stay exactly 0 here. The units above them include the look units,
        // which follow the head pose and need no calibrated mean.
        for (std::size_t u = 0; u < 43; ++u)
            ASSERT_EQ(record.units[u], 0.f) << "estimation " << i << " unit " << u;
        ASSERT_GT(record.units[46], 0.f) << i;
    }
    // The mean now lies half way to the open jaw; a fully open jaw reads.
    auto record = run(feature, open);
    EXPECT_GT(record.units[au::jaw_open], 0.f);
}

TEST(action_units, jaw_sideways_units_are_cleared_and_mouth_close_never_exceeds_jaw_open)
{
    // Both signs and two sizes are tried on each of the three weight rows, so the rules are tested
    // for jaw movements in opposite directions and not just for an opening jaw.
    const float amounts[] = {-400.f, -100.f, 100.f, 400.f};
    for (std::size_t row = 0; row < 3; ++row)
        for (float amount : amounts) {
            // Calibration and smoothing persist in the instance, so each of the twelve
            // combinations starts with its own feature. A shared one would carry the last
            // combination's values into the next.
            actionunits feature;
            calibrate(feature);
            points68 p = moved_along(zvl::features::au_jaw_nose_weights[row], jaw_nose_point_ids(), amount);
            // Lift the lower lip as a closed mouth would.
            for (std::size_t j = 0; j < 40; ++j)
                p[2 * 48 + j] -= zvl::features::au_jaw_bases[2][j] * 0.5f;
            // The limits have to hold at every step while smoothing moves the values, not just
            // once they have settled, so the same points are fed ten times and checked each time.
            for (int i = 0; i < 10; ++i) {
                auto record = run(feature, p);
                EXPECT_EQ(record.units[au::jaw_right], 0.f);
                EXPECT_EQ(record.units[au::jaw_left], 0.f);
                EXPECT_LE(record.units[au::mouth_close], record.units[au::jaw_open]) << row << " " << amount;
                EXPECT_GE(record.units[au::mouth_close], 0.f);
            }
        }
}

TEST(action_units, head_turn_damps_every_unit)
{
    struct turn_case {
        float yaw_degrees;
        float undamped_look; // unit 44 before damping: 2 yaw, at most 1
        float damping;
    };
    // Worked values: 20 degrees give 2 * 0.349 = 0.698 undamped, 25 degrees give 0.873 * 0.25 =
    // 0.218, and 33 degrees give 1.152, which is capped at 1 before the factor 0.01 is applied.
    const turn_case cases[] = {
        {20.f, 2.f * 20.f * degrees, 1.f}, {25.f, 2.f * 25.f * degrees, 0.25f}, {33.f, 1.f, 0.01f}};
    for (const auto& c : cases) {
        // A new feature per case lets the yaw pass the pose filter unchanged as a first value. The
        // single run lies within calibration, which does not matter, since units 44 and 49 come
        // from the pose rules.
        actionunits feature;
        auto record = run(feature, neutral_points(), 0.f, c.yaw_degrees * degrees);
        EXPECT_NEAR(record.units[44], c.undamped_look * c.damping, 1e-6f) << c.yaw_degrees;
        EXPECT_NEAR(record.units[49], c.undamped_look * c.damping, 1e-6f) << c.yaw_degrees;
    }
}

TEST(action_units, rate_limited_pucker_arrives_at_the_ninth_estimation_alone)
{
    // The model is driven directly, without frames or the feature around it, so that each call
    // counts as exactly one estimation.
    action_units_model model;
    const points68 neutral = neutral_points();
    for (int i = 0; i < action_units_model::calibration_frames; ++i)
        model.estimate(neutral, 0.f, 0.f);
    const points68 pucker = mouth_moved(zvl::features::au_mouth_shape_bases[0], 2.f);
    for (int i = 1; i <= 9; ++i) {
        auto u = model.estimate(pucker, 0.f, 0.f);
        // The unit climbs by 0.12 per estimation: 0.12 after the first and 0.96 after the eighth.
        // A ninth step would reach 1.08, so the value stops at 1 there.
        if (i < 9)
            EXPECT_NEAR(u[au::mouth_pucker], 0.12f * static_cast<float>(i), 1e-5f) << i;
        else
            EXPECT_NEAR(u[au::mouth_pucker], 1.f, 1e-5f);
        // The competing mouth shapes stay at exactly 0 during the whole climb, so a slow rise of
        // the winner does not let another shape through.
        EXPECT_EQ(u[au::mouth_funnel], 0.f);
        EXPECT_EQ(u[au::mouth_smile_left], 0.f);
        EXPECT_EQ(u[au::mouth_smile_right], 0.f);
    }
}

TEST(action_units, a_winning_smile_sets_both_smile_units)
{
    action_units_model model;
    const points68 neutral = neutral_points();
    for (int i = 0; i < action_units_model::calibration_frames; ++i)
        model.estimate(neutral, 0.f, 0.f);
    // Mostly the right corner: the left one still shows.
    points68 p = mouth_moved(zvl::features::au_mouth_shape_bases[3], 2.f);
    // The left corner gets a quarter of the right corner's movement, 0.5 against 2.
    for (std::size_t j = 0; j < 40; ++j)
        p[2 * 48 + j] += 0.5f * zvl::features::au_mouth_shape_bases[2][j];
    auto u = model.estimate(p, 0.f, 0.f);
    // Both units show the first rate-limited step of 0.12, so the left one follows the winning
    // shape and not its own smaller movement.
    EXPECT_FLOAT_EQ(u[au::mouth_smile_right], 0.12f);
    EXPECT_FLOAT_EQ(u[au::mouth_smile_left], 0.12f);
    EXPECT_EQ(u[au::mouth_pucker], 0.f);
}

TEST(action_units, closed_lids_after_calibration_close_the_eyes)
{
    actionunits feature;
    // The trigger works on the action units that the feature puts on the frame, so it has to be
    // run after the feature, on the same frame.
    zvl::features::eyes_closed trigger;
    calibrate(feature);

    // The upper lids (37, 38 and 43, 44) come down onto the lower ones.
    points68 closed = neutral_points();
    // Index 2 * i + 1 is the y value. Only the height of each upper lid point is replaced by that
    // of the point below it, and x is left alone, so the lid opening becomes exactly 0 at these
    // four pairs.
    for (auto [upper, lower] : {std::pair{37, 41}, {38, 40}, {43, 47}, {44, 46}})
        closed[static_cast<std::size_t>(2 * upper + 1)] = closed[static_cast<std::size_t>(2 * lower + 1)];
    auto frame = frame_with_faces({face_with_points(closed)});
    postprocess(feature, frame);
    postprocess(trigger, frame);
    const auto& units = units_of(*frame)->faces.at(0).units;
    // A single frame has to take the blink past 0.4. That is more than the 0.12 step of the mouth
    // shapes, so the blink units must not be held to the same rate limit.
    EXPECT_GT(units[au::eye_blink_right], 0.4f);
    EXPECT_GT(units[au::eye_blink_left], 0.4f);
    const auto* state = frame->find_event<zvl::eye_state>();
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->left_open);
    EXPECT_FALSE(state->right_open);
}

TEST(action_units, every_instance_keeps_its_own_calibration)
{
    actionunits first;
    calibrate(first);
    actionunits second;
    points68 open = moved_along(zvl::features::au_jaw_nose_weights[2], jaw_nose_point_ids(), 400.f);
    // The same open jaw reads as positive in the calibrated instance and as 0 in the new one. If
    // the mean or the estimation count were shared, the second instance would count as calibrated
    // too.
    EXPECT_GT(run(first, open).units[au::jaw_open], 0.f);
    EXPECT_EQ(run(second, open).units[au::jaw_open], 0.f);
}

TEST(action_units, pose_filter_holds_a_still_head_and_restarts_after_clean)
{
    actionunits feature;
    EXPECT_FLOAT_EQ(run(feature, neutral_points(), 0.2f).rot_x, 0.2f);
    // The first step after a still start moves by about 1 %.
    float next = run(feature, neutral_points(), 0.3f).rot_x;
    // The share of the step let through is 1 / (1 + 100) = 0.0099, so a jump from 0.2 to 0.3
    // arrives as about 0.201.
    EXPECT_NEAR(next, 0.2f + 0.1f * (1.f / (1.f + 1.f / 0.01f)), 1e-6f);
    feature.clean();
    // After clean the first pose passes unfiltered again. With the old filter state, this run
    // would still report a value close to 0.2.
    EXPECT_FLOAT_EQ(run(feature, neutral_points(), 0.3f).rot_x, 0.3f);
}

} // namespace
