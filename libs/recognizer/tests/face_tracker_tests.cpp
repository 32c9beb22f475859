// The face-tracking feature end to end: host-supplied landmarks of a known
// head pose come back as that pose, the detector cadence, the per-face
// checks of host data and the shape of the published result.

#include "face_tracker_fixtures.hpp"

#include "zvl/recognizer/internal/features/zor/zor_meta.hpp"
#include "zvl/recognizer/internal/features/zor/zor_tracker.hpp"

#include <zvl/test_support/log_recorder.hpp>
#include <zvl/utils/utility_manager.hpp>

#include <gtest/gtest.h>

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using namespace face_tracker_test;
using zvl::frame_data;
using zvl::zor_recognition_result;

class face_tracker : public with_resources {
protected:
    static const zor_recognition_result& result_of(const frame_data& frame)
    {
        const auto* result = frame.find_event<zor_recognition_result>();
        EXPECT_NE(result, nullptr);
        return *result;
    }

    // One frame through processing and post-processing; a copy of its
    // result, which lives no longer than the frame.
    static zor_recognition_result run(zor_meta& meta, const std::shared_ptr<frame_data>& frame)
    {
        meta.process(frame);
        meta.postprocess(frame, std::make_shared<frame_data>());
        return result_of(*frame);
    }

    options_storage options;
    zvl::platform::manual_clock clock{zvl::platform::manual_clock::time_point{std::chrono::hours(1)}};
};

struct round_trip_case {
    const char* name;
    pose head;
    // Pixels of deterministic noise added to every landmark coordinate.
    float noise = 0.0f;
};

// Tolerances: pitch, yaw and roll within 0.01 rad, tx and ty within 0.01
// (1.4 model units), s within 1 %. The landmarks of the fitted parameters
// lie within half a pixel of the true ones on average for a head of the
// mean shape, at any of these poses: its jaw landmarks sit on the head's
// outline, where the fit re-binds them. A head with shape latents is held
// to 3 % of the eye distance instead: the outline the jaw landmarks re-bind
// to is the mean head's, which the latents move the true jaw away from.
constexpr float mean_shape_pixels = 0.5f;
constexpr float shaped_eye_fraction = 0.03f;

const round_trip_case round_trip_cases[] = {
    {"frontal", {0, 0, 0, 0, 0, 1.0f, {}}},
    {"turned_left_and_up", {0.3f, -0.3f, 0.1f, 0.2f, -0.1f, 1.2f, {}}},
    {"turned_right_and_down", {-0.25f, 0.3f, -0.3f, -0.3f, 0.2f, 0.8f, {}}},
    {"rolled_and_near", {0.1f, 0.15f, 0.3f, 0.1f, 0.1f, 1.5f, {}}},
    {"far_and_rolled_back", {-0.3f, -0.2f, -0.3f, 0.3f, -0.3f, 0.8f, {}}},
    {"shaped", {0.05f, -0.2f, 0.05f, 0.0f, 0.05f, 1.0f, {1.0f, -0.8f, 0.5f, 0.6f, -0.4f, 0.3f, -0.2f, 0.5f}}},
    {"noisy", {0.15f, 0.2f, -0.1f, 0.05f, -0.05f, 1.1f, {0.5f, 0.3f}}, 0.5f},
};

std::vector<float> with_noise(std::vector<float> landmarks, float amplitude)
{
    for (std::size_t k = 0; k < landmarks.size(); ++k)
        landmarks[k] += amplitude * std::sin(static_cast<float>(k) * 12.9898f);
    return landmarks;
}

void expect_pose(const std::vector<float>& fitted, const pose& head)
{
    ASSERT_EQ(fitted.size(), 36u);
    const auto expected = head.parameters();
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(fitted[k], expected[k], 0.01f) << "angle " << k;
    for (int k = 3; k < 5; ++k)
        EXPECT_NEAR(fitted[k], expected[k], 0.01f) << "translation " << k;
    EXPECT_NEAR(fitted[5], expected[5], 0.01f * expected[5]);
    const bool mean_shape = std::all_of(head.latents.begin(), head.latents.end(), [](float l) { return l == 0.0f; });
    const float error = mean_landmark_distance(fitted, expected);
    if (mean_shape)
        EXPECT_LT(error, mean_shape_pixels) << "mean landmark error in pixels";
    else
        EXPECT_LT(error, shaped_eye_fraction * inter_ocular_distance(landmarks_at(head)));
}

class face_tracker_round_trip : public face_tracker, public ::testing::WithParamInterface<round_trip_case> {};

TEST_P(face_tracker_round_trip, host_landmarks_of_a_pose_give_that_pose_back)
{
    const auto& c = GetParam();
    zor_meta meta(options, clock);
    const auto result = run(meta, frame_with_faces({external_face_at(with_noise(landmarks_at(c.head), c.noise))}));
    ASSERT_EQ(result.faces.size(), 1u);
    expect_pose(result.faces[0].latents, c.head);
    // Entries past the 8 fitted latents stay 0.
    for (std::size_t k = 14; k < 36; ++k)
        EXPECT_EQ(result.faces[0].latents[k], 0.0f) << k;

    // The next frame with the same face refits from there and stays.
    clock.advance(std::chrono::milliseconds(33));
    const auto again = run(meta, frame_with_faces({external_face_at(with_noise(landmarks_at(c.head), c.noise))}));
    expect_pose(again.faces[0].latents, c.head);
}

INSTANTIATE_TEST_SUITE_P(poses, face_tracker_round_trip, ::testing::ValuesIn(round_trip_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(face_tracker, masked_landmarks_take_no_part_in_the_fit)
{
    const pose head{0.1f, -0.2f, 0.05f, 0.1f, 0.0f, 1.1f, {}};
    auto face = external_face_at(landmarks_at(head));
    // A few points are wrong, but masked out. They are matched point to
    // point: a masked landmark's target still bends the line its
    // neighbours slide along (chin, lip corners), which would move the fit.
    for (int i : {30, 39, 45}) {
        face.landmarks[static_cast<std::size_t>(2 * i)] += 80.0f;
        face.landmarks[static_cast<std::size_t>(2 * i + 1)] -= 60.0f;
        face.landmarks_mask[static_cast<std::size_t>(i)] = false;
    }
    zor_meta meta(options, clock);
    const auto result = run(meta, frame_with_faces({face}));
    expect_pose(result.faces[0].latents, head);
}

TEST_F(face_tracker, a_mirrored_image_flips_the_result_transformation_and_keeps_the_fit)
{
    const pose head{0.0f, 0.25f, 0.0f, -0.1f, 0.0f, 1.0f, {}};
    zor_meta meta(options, clock);
    const auto result = run(meta, frame_with_faces({external_face_at(landmarks_at(head))}, true));
    expect_pose(result.faces[0].latents, head);
    const zvl::point2d left = result.basis_transform * zvl::point2d{0.0f, 100.0f};
    const zvl::point2d right = result.basis_transform * zvl::point2d{1280.0f, 100.0f};
    // The image's own basis transformation after a flip about the frame's
    // centre: the frame's two sides swap.
    const zvl::full_image_t image = camera_image(true);
    const zvl::point2d left_unflipped = image.basis_transform * zvl::point2d{1280.0f, 100.0f};
    const zvl::point2d right_unflipped = image.basis_transform * zvl::point2d{0.0f, 100.0f};
    EXPECT_NEAR(left.x, left_unflipped.x, 1e-3f);
    EXPECT_NEAR(right.x, right_unflipped.x, 1e-3f);
    EXPECT_EQ(result.full_roi, (zvl::pixel_rect{0, 0, 1280, 720}));
}

TEST_F(face_tracker, two_faces_are_fitted_in_their_slots)
{
    const pose first{0.1f, 0.2f, 0.0f, -0.6f, 0.0f, 0.9f, {}};
    const pose second{-0.1f, -0.25f, 0.1f, 0.6f, 0.1f, 1.2f, {}};
    options.max_faces = 1; // the host's list decides
    zor_meta meta(options, clock);
    const auto result =
        run(meta, frame_with_faces({external_face_at(landmarks_at(first)), external_face_at(landmarks_at(second))}));
    ASSERT_EQ(result.faces.size(), 2u);
    expect_pose(result.faces[0].latents, first);
    expect_pose(result.faces[1].latents, second);
    EXPECT_EQ(meta.tracked_faces(), 2u);
}

TEST_F(face_tracker, host_latents_are_published_verbatim_without_a_fit)
{
    const pose head{0.1f, 0.1f, 0.0f, 0.0f, 0.0f, 1.0f, {}};
    std::vector<float> latents(36);
    for (std::size_t k = 0; k < latents.size(); ++k)
        latents[k] = 0.01f * static_cast<float>(k) - 0.1f;
    auto face = external_face_at(landmarks_at(head), latents);
    face.landmarks_mask[0] = false;
    // Landmark 0 widens the rectangle even when it is masked out.
    face.landmarks[0] = 10.0f;
    face.landmarks[1] = 5.0f;
    zor_meta meta(options, clock);
    meta.process(frame_with_faces({face}));
    auto frame = frame_with_faces({face});
    meta.process(frame);
    const auto& published = result_of(*frame).faces[0];
    EXPECT_EQ(published.latents, latents);
    EXPECT_EQ(published.landmarks, face.landmarks);
    EXPECT_EQ(published.brows_lms, face.landmarks_brows);
    EXPECT_EQ(published.detected, 0) << "complete only after the post-processing";
    const auto rect = published.get_face_rect();
    EXPECT_EQ(rect.x, 10);
    EXPECT_EQ(rect.y, 5);
    float max_x = 0, max_y = 0;
    for (int i = 1; i < 68; ++i) {
        max_x = std::max(max_x, face.landmarks[static_cast<std::size_t>(2 * i)]);
        max_y = std::max(max_y, face.landmarks[static_cast<std::size_t>(2 * i + 1)]);
    }
    EXPECT_EQ(rect.width, static_cast<std::int32_t>(max_x - 10.0f));
    EXPECT_EQ(rect.height, static_cast<std::int32_t>(max_y - 5.0f));
}

struct bad_face_case {
    const char* name;
    void (*spoil)(zvl::external_face&);
    const char* report;
};

const bad_face_case bad_face_cases[] = {
    {"landmarks", [](zvl::external_face& f) { f.landmarks.pop_back(); },
     "At libs/recognizer/zvl/recognizer/internal/features/zor/face_tracker:158. Incorrect landmarks size in "
     "external_face_data.: external_face.landmarks.size() == NEURO_ZOR_LNDS_CNT * 2"},
    {"mask", [](zvl::external_face& f) { f.landmarks_mask.push_back(true); },
     "At libs/recognizer/zvl/recognizer/internal/features/zor/face_tracker:159. Incorrect landmarks_mask size in "
     "external_face_data.: external_face.landmarks_mask.size() == NEURO_ZOR_LNDS_CNT"},
    {"brows", [](zvl::external_face& f) { f.landmarks_brows.resize(38); },
     "At libs/recognizer/zvl/recognizer/internal/features/zor/face_tracker:160. Incorrect landmarks_brows size in "
     "external_face_data.: external_face.landmarks_brows.size() == NEURO_ZOR_BROWS_LNDS_CNT * 2"},
    {"latents", [](zvl::external_face& f) { f.int_array.assign(35, 0); },
     "At libs/recognizer/zvl/recognizer/internal/features/zor/face_tracker:161. Incorrect latents size in "
     "external_face_data.: external_face.latents.empty() || external_face.latents.size() == ZOR_LATENTS_CNT"},
};

class face_tracker_bad_host_data : public face_tracker, public ::testing::WithParamInterface<bad_face_case> {};

TEST_P(face_tracker_bad_host_data, is_refused_for_that_face_and_the_other_faces_are_written)
{
    const pose head{0.0f, 0.1f, 0.0f, 0.0f, 0.0f, 1.0f, {}};
    auto bad = external_face_at(landmarks_at(head));
    GetParam().spoil(bad);

    // The per-face step refuses it with the report...
    zor_tracker tracker(options, clock, load_shipped_model());
    auto frame = frame_with_faces({bad});
    face_state state;
    face_rect_queue rects;
    zvl::face_data face;
    try {
        tracker.track_face(true, frame->find_event<zvl::external_faces_data>(), 0, state, rects, *frame, face, true);
        FAIL() << "bad host data was accepted";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), GetParam().report);
    }
    EXPECT_TRUE(state.landmarks.empty()) << "the state is untouched";

    // ...and the frame still publishes the good face, logging the bad one.
    zvl::test::log_recorder recorder(zvl::severity_level::error);
    zor_meta meta(options, clock);
    const auto result = run(meta, frame_with_faces({bad, external_face_at(landmarks_at(head))}));
    ASSERT_EQ(result.faces.size(), 2u);
    EXPECT_TRUE(result.faces[0].landmarks.empty());
    EXPECT_EQ(result.faces[1].latents.size(), 36u);
    EXPECT_EQ(result.faces[1].vertices.size(), 3308u * 3u);
    EXPECT_EQ(recorder.count(zvl::severity_level::error, "zor_meta",
                             std::string("face 0: tracking failed: ") + GetParam().report),
              1u);
}

INSTANTIATE_TEST_SUITE_P(fields, face_tracker_bad_host_data, ::testing::ValuesIn(bad_face_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(face_tracker, without_faces_the_result_holds_untracked_slots_or_the_default_face)
{
    {
        options.max_faces = 2;
        zor_meta meta(options, clock);
        const auto result = run(meta, frame_without_faces());
        ASSERT_EQ(result.faces.size(), 2u);
        EXPECT_TRUE(result.faces[0].landmarks.empty());
        EXPECT_TRUE(result.faces[1].landmarks.empty());
        EXPECT_EQ(result.full_roi, (zvl::pixel_rect{0, 0, 1280, 720}));
    }
    {
        options.max_faces = 0;
        zor_meta meta(options, clock);
        const auto result = run(meta, frame_without_faces());
        ASSERT_EQ(result.faces.size(), 1u);
        EXPECT_TRUE(result.faces[0].landmarks.empty());
        EXPECT_EQ(result.basis_transform, zvl::transformation{});
        EXPECT_EQ(result.full_roi, (zvl::pixel_rect{}));
    }
}

TEST_F(face_tracker, a_frame_without_camera_image_publishes_nothing)
{
    zor_meta meta(options, clock);
    run(meta, frame_with_faces({external_face_at(landmarks_at({}))}));
    ASSERT_EQ(meta.tracked_faces(), 1u);
    auto frame = std::make_shared<frame_data>();
    EXPECT_THROW(meta.process(frame), std::runtime_error);
    EXPECT_EQ(frame->find_event<zor_recognition_result>(), nullptr);
    EXPECT_EQ(meta.tracked_faces(), 1u);
}

// A detector stand-in that counts its turns.
class counting_detector final : public zvl::interfaces::feature {
public:
    explicit counting_detector(int& calls) : m_calls(calls) {}
    unsigned long get_id() const override { return 1; }
    std::string get_name() const override { return "counting"; }
    bool get_aux_flag() const override { return false; }
    void clean() override {}
    void process(const std::shared_ptr<zvl::interfaces::frame_data>&) override { ++m_calls; }
    void postprocess(const std::shared_ptr<zvl::interfaces::frame_data>&,
                     const std::shared_ptr<zvl::interfaces::frame_data>&) override
    {}

private:
    int& m_calls;
};

struct cadence_case {
    const char* name;
    std::int32_t max_faces;
    bool host_faces_every_frame; // detection_mode 0 on every frame
    std::vector<int> detector_frames;
};

const cadence_case cadence_cases[] = {
    // Frame 0 supplies the face; from then on it is tracked from its stored
    // landmarks, 50 ms apart: at least 101 ms lie between turns.
    {"one_of_two_faces_tracked", 2, false, {1, 4, 7}},
    {"all_faces_tracked", 1, false, {}},
    {"host_supplies_faces", 2, true, {}},
};

class face_tracker_cadence : public face_tracker, public ::testing::WithParamInterface<cadence_case> {};

TEST_P(face_tracker_cadence, detector_runs_at_most_every_101_ms_and_only_while_faces_are_missing)
{
    const auto& c = GetParam();
    options.max_faces = c.max_faces;
    int calls = 0;
    std::vector<int> turns;
    zor_meta meta(options, clock, [&](options_storage&) { return std::make_unique<counting_detector>(calls); });
    const auto face = external_face_at(landmarks_at({}));
    for (int n = 0; n < 9; ++n) {
        const int before = calls;
        const auto last = meta.last_detection_ms();
        meta.process(n == 0 || c.host_faces_every_frame ? frame_with_faces({face}) : frame_without_faces());
        if (calls != before) {
            turns.push_back(n);
        } else if (c.host_faces_every_frame || n == 0) {
            EXPECT_EQ(meta.last_detection_ms(), last) << "host faces leave the detection time alone";
        }
        EXPECT_GE(meta.tracked_faces(), 1u);
        clock.advance(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(turns, c.detector_frames);
}

INSTANTIATE_TEST_SUITE_P(cases, face_tracker_cadence, ::testing::ValuesIn(cadence_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(face_tracker, first_frame_without_faces_is_a_detection_turn)
{
    int calls = 0;
    zor_meta meta(options, clock, [&](options_storage&) { return std::make_unique<counting_detector>(calls); });
    meta.process(frame_without_faces());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(meta.last_detection_ms(), 3600u * 1000u);
    meta.process(frame_without_faces());
    EXPECT_EQ(calls, 2) << "no face tracked: every frame";
    meta.clean();
    EXPECT_EQ(meta.last_detection_ms(), 0u);
}

TEST_F(face_tracker, stored_landmarks_keep_being_smoothed_and_refitted)
{
    const pose head{0.05f, 0.1f, 0.0f, 0.0f, 0.0f, 1.0f, {}};
    zor_meta meta(options, clock);
    run(meta, frame_with_faces({external_face_at(landmarks_at(head))}));
    for (int n = 0; n < 8; ++n) {
        clock.advance(std::chrono::milliseconds(33));
        const auto result = run(meta, frame_without_faces());
        ASSERT_EQ(result.faces.size(), 1u);
        expect_pose(result.faces[0].latents, head);
        EXPECT_TRUE(result.faces[0].detected) << "post-processing completes the face";
        EXPECT_EQ(result.faces[0].vertices.size(), 3308u * 3u);
    }
    EXPECT_EQ(meta.tracker()->faces()[0].frame_counter, 8u);
}

TEST_F(face_tracker, with_future_interpolation_every_second_run_skips_the_fit)
{
    options.use_future_interpolate = true;
    const pose head{0.0f, 0.2f, 0.0f, 0.0f, 0.0f, 1.0f, {}};
    zor_meta meta(options, clock);
    meta.process(frame_with_faces({external_face_at(landmarks_at(head))}));
    std::vector<bool> flags;
    for (int n = 0; n < 4; ++n) {
        clock.advance(std::chrono::milliseconds(33));
        auto frame = frame_without_faces();
        meta.process(frame);
        flags.push_back(result_of(*frame).faces[0].tracker_flag_2);
    }
    EXPECT_EQ(flags, (std::vector<bool>{false, true, false, true}));
}

// A face no plausible head makes: the mouth and jaw stretched far down.
std::vector<float> implausible_landmarks()
{
    auto l = landmarks_at({});
    for (int i = 0; i < 68; ++i)
        if (i <= 16 || i >= 48)
            l[static_cast<std::size_t>(2 * i + 1)] += 6.0f * (l[static_cast<std::size_t>(2 * i + 1)] - 500.0f);
    return l;
}

TEST_F(face_tracker, an_implausible_first_fit_starts_the_face_over_online_and_is_kept_offline)
{
    {
        zor_meta meta(options, clock);
        run(meta, frame_with_faces({external_face_at(implausible_landmarks())}));
        const auto& state = meta.tracker()->faces().at(0);
        EXPECT_TRUE(state.latents.empty());
        EXPECT_FALSE(state.landmark_model);
        EXPECT_TRUE(state.filter.reset_flag);
        // These landmarks fit no head at all: they are refused and dropped.
        EXPECT_TRUE(state.landmarks.empty());
    }
    {
        options.offline_mode = true;
        zor_meta meta(options, clock);
        run(meta, frame_with_faces({external_face_at(implausible_landmarks())}));
        const auto& state = meta.tracker()->faces().at(0);
        EXPECT_EQ(state.latents.size(), 36u);
        EXPECT_TRUE(state.landmark_model);
    }
}

// A real face, from an independent detector: the head model's mean landmark
// layout with the pose and 8 fitted shape latents comes within 8 % of the
// eye distance of it on average.
TEST_F(face_tracker, a_photographed_face_is_fitted_within_8_percent_of_the_eye_distance)
{
    const photo_fixture photo = read_photo_fixture();
    ASSERT_EQ(photo.landmarks.size(), 136u);
    const float error = photo_fit_error(photo, options, clock);
    std::printf("photo fit: mean landmark error %.2f %% of the inter-ocular distance\n", 100.0f * error);
    EXPECT_LT(error, 0.08f);
}

} // namespace
