// A face's first fit from one frame of host landmarks: generated heads at
// turned, tilted, small and off-centre poses come back with their pose;
// landmarks that are no face are refused and publish nothing; published
// angles stay within a half turn either way.

#include "face_tracker_fixtures.hpp"

#include "zvl/recognizer/internal/features/zor/contour_rebinding.hpp"
#include "zvl/recognizer/internal/features/zor/initial_fit.hpp"
#include "zvl/recognizer/internal/features/zor/landmark_filter.hpp"
#include "zvl/recognizer/internal/features/zor/rigid_start.hpp"
#include "zvl/recognizer/internal/features/zor/zor_meta.hpp"

#include <zvl/test_support/log_recorder.hpp>
#include <zvl/types/event_pool.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <random>
#include <string>

namespace {

using namespace face_tracker_test;
using zvl::severity_level;
using zvl::zor_recognition_result;

constexpr float degree = std::numbers::pi_v<float> / 180.0f;

// Signed difference of two angles, the short way round.
float angle_between(float a, float b) { return wrap_angle(a - b); }

// Eye distance of the mean head seen frontally at s = 1 in the test frame.
float unit_eye_distance()
{
    static const float d = inter_ocular_distance(landmarks_at(pose{}));
    return d;
}

struct start_case {
    float yaw, pitch, roll; // degrees
    float eye_distance;     // pixels, of the head seen frontally
    bool corner;            // centred, or near the top-left corner
    bool noisy;             // 2 % of the eye distance per coordinate

    std::string name() const
    {
        auto n = [](float v) { return (v < 0 ? "m" : "p") + std::to_string(static_cast<int>(std::abs(v))); };
        return "yaw_" + n(yaw) + "_pitch_" + n(pitch) + "_roll_" + n(roll) + "_iod_" + n(eye_distance) +
               (corner ? "_corner" : "_centre") + (noisy ? "_noisy" : "_clean");
    }
};

// The head whose origin projects to the image point (u, v).
pose head_at(float yaw, float pitch, float roll, float eye_distance, float u, float v)
{
    const camera_setup camera = make_camera_setup(frame_camera());
    pose head{pitch * degree, yaw * degree, roll * degree, 0.0f, 0.0f, eye_distance / unit_eye_distance(), {}};
    const float depth = camera.reference_distance / head.s;
    head.tx = (u - 0.5f * frame_width) * depth / (camera.focal * translation_scale);
    head.ty = (0.5f * frame_height - v) * depth / (camera.focal * translation_scale);
    return head;
}

pose head_of(const start_case& c)
{
    const float u = c.corner ? 0.15f * frame_width : 0.5f * frame_width;
    const float v = c.corner ? 0.2f * frame_height : 0.5f * frame_height;
    return head_at(c.yaw, c.pitch, c.roll, c.eye_distance, u, v);
}

// The landmarks a detector would mark on the mean head at `head`: the jaw
// line on the head's outline (the silhouette vertex nearest to each jaw
// landmark's own vertex), the other landmarks at their vertices.
std::vector<float> outline_landmarks_at(const pose& head)
{
    auto landmarks = landmarks_at(head);
    const projection_model vertices = make_projection_model(
        *shipped_model().model, shipped_model().topology->local_vertices, make_camera_setup(frame_camera()));
    const Eigen::Matrix3Xf projected = project_vertices(vertices, make_model_pose(head.parameters()));
    const auto outline = find_silhouette_vertices(projected, *shipped_model().topology);
    for (std::size_t i = 0; i <= 16; ++i) {
        const Eigen::Vector2f own(landmarks[2 * i], landmarks[2 * i + 1]);
        float nearest = std::numeric_limits<float>::max();
        for (const std::int32_t v : outline) {
            const Eigen::Vector2f at = projected.col(v).head<2>();
            if ((at - own).norm() < nearest) {
                nearest = (at - own).norm();
                landmarks[2 * i] = at.x();
                landmarks[2 * i + 1] = at.y();
            }
        }
    }
    return landmarks;
}

// Normal noise of deviation `sigma` per coordinate; the same for a seed on
// every run (the generator's raw output is fixed by the standard).
std::vector<float> with_noise(std::vector<float> landmarks, float sigma, std::uint32_t seed)
{
    std::mt19937 bits(seed);
    auto uniform = [&] { return (static_cast<double>(bits()) + 0.5) / 4294967296.0; };
    for (float& v : landmarks) {
        const double r = std::sqrt(-2.0 * std::log(uniform())), a = 2.0 * std::numbers::pi * uniform();
        v += static_cast<float>(sigma * r * std::cos(a));
    }
    return landmarks;
}

// Mean distance of the inner landmarks (17..67) of two parameter vectors,
// over the eye distance of the head seen frontally.
float inner_error(const std::vector<float>& fitted, const pose& truth, float eye_distance)
{
    return mean_landmark_distance(fitted, truth.parameters(), 17, 67) / eye_distance;
}

class fit_start : public with_resources {
protected:
    // One frame, processed; a copy of its result.
    zor_recognition_result process(zor_meta& meta, const std::vector<float>& landmarks)
    {
        auto frame = frame_with_faces({external_face_at(landmarks)});
        meta.process(frame);
        clock.advance(std::chrono::milliseconds(33));
        return *frame->find_event<zor_recognition_result>();
    }

    options_storage options;
    zvl::platform::manual_clock clock{zvl::platform::manual_clock::time_point{std::chrono::hours(1)}};
};

// --- one frame, no history ------------------------------------------------

std::vector<start_case> start_cases()
{
    std::vector<start_case> cases;
    const std::pair<float, float> tilts[] = {{0, 0}, {20, 0}, {-20, 0}, {0, 30}, {0, -30}};
    for (const float yaw : {0.0f, 20.0f, -20.0f, 40.0f, -40.0f})
        for (const auto& [pitch, roll] : tilts)
            for (const float eyes : {60.0f, 300.0f})
                for (const bool corner : {false, true})
                    for (const bool noisy : {false, true})
                        cases.push_back({yaw, pitch, roll, eyes, corner, noisy});
    return cases;
}

class fit_start_table : public fit_start, public ::testing::WithParamInterface<start_case> {};

TEST_P(fit_start_table, one_frame_gives_the_pose_and_the_landmarks_back)
{
    const start_case& c = GetParam();
    const pose truth = head_of(c);
    auto landmarks = landmarks_at(truth);
    if (c.noisy)
        landmarks = with_noise(landmarks, 0.02f * c.eye_distance, 17);

    zor_meta meta(options, clock);
    const auto result = process(meta, landmarks);
    ASSERT_EQ(result.faces.size(), 1u);
    const std::vector<float>& fitted = result.faces[0].latents;
    ASSERT_EQ(fitted.size(), 36u) << "the face is published";

    EXPECT_LE(inner_error(fitted, truth, c.eye_distance), c.noisy ? 0.05f : 0.03f);
    const auto expected = truth.parameters();
    const char* names[] = {"pitch", "yaw", "roll"};
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_LE(std::abs(angle_between(fitted[k], expected[k])), 4.0f * degree)
            << names[k] << " " << fitted[k] / degree << " degrees";
}

INSTANTIATE_TEST_SUITE_P(poses, fit_start_table, ::testing::ValuesIn(start_cases()),
                         [](const auto& info) { return info.param.name(); });

// --- tracked in over frames -----------------------------------------------

TEST_F(fit_start, a_face_turning_to_40_degrees_over_30_frames_stays_fitted_on_every_frame)
{
    zor_meta meta(options, clock);
    for (int n = 0; n < 30; ++n) {
        const float yaw = 40.0f * static_cast<float>(n) / 29.0f;
        const pose truth = head_at(yaw, 5.0f, 0.0f, 150.0f, 600.0f, 380.0f);
        const auto result = process(meta, outline_landmarks_at(truth));
        ASSERT_EQ(result.faces[0].latents.size(), 36u) << "frame " << n;
        EXPECT_LE(inner_error(result.faces[0].latents, truth, 150.0f), 0.05f) << "frame " << n;
    }
}

TEST_F(fit_start, a_face_rolling_across_the_half_turn_publishes_angles_within_it)
{
    zor_meta meta(options, clock);
    for (int n = 0; n < 12; ++n) {
        const float roll = 170.0f + 2.0f * static_cast<float>(n); // 170 .. 192 degrees
        const pose truth = head_at(10.0f, 0.0f, roll, 120.0f, 640.0f, 360.0f);
        const auto result = process(meta, outline_landmarks_at(truth));
        const std::vector<float>& fitted = result.faces[0].latents;
        ASSERT_EQ(fitted.size(), 36u) << "frame " << n;
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_GT(fitted[k], -std::numbers::pi_v<float>) << "frame " << n;
            EXPECT_LE(fitted[k], std::numbers::pi_v<float>) << "frame " << n;
        }
        EXPECT_LE(std::abs(angle_between(fitted[2], roll * degree)), 2.0f * degree) << "frame " << n;
    }
}

TEST_F(fit_start, the_future_filter_and_the_anti_jitter_keep_a_roll_across_the_half_turn)
{
    zor_meta meta(options, clock);
    std::shared_ptr<zvl::frame_data> finished;
    float finished_roll = 0.0f;
    for (int n = 0; n < 14; ++n) {
        const float roll = 166.0f + 2.0f * static_cast<float>(n); // 166 .. 192 degrees
        auto frame =
            frame_with_faces({external_face_at(landmarks_at(head_at(10.0f, 0.0f, roll, 120.0f, 640.0f, 360.0f)))});
        frame->add_event(zvl::make_event<zvl::empty_event<515>>());
        meta.process(frame);
        clock.advance(std::chrono::milliseconds(33));
        if (finished) {
            meta.postprocess(finished, frame);
            const auto& face = finished->find_event<zor_recognition_result>()->faces.at(0);
            ASSERT_EQ(face.latents.size(), 36u) << "frame " << n - 1;
            for (std::size_t k = 0; k < 3; ++k) {
                EXPECT_GT(face.latents[k], -std::numbers::pi_v<float>) << "frame " << n - 1;
                EXPECT_LE(face.latents[k], std::numbers::pi_v<float>) << "frame " << n - 1;
            }
            // Both smoothers lag a little behind a face turning 2 degrees
            // a frame; averaging the angles as numbers would drag the roll
            // towards 0 where it crosses the half turn.
            EXPECT_LE(std::abs(angle_between(face.latents[2], finished_roll * degree)), 6.0f * degree)
                << "frame " << n - 1 << ": " << face.latents[2] / degree;
        }
        finished = frame;
        finished_roll = roll;
    }
}

// --- landmarks that are no face -------------------------------------------

struct refused_case {
    const char* name;
    std::vector<float> (*make)();
};

std::vector<float> good_face() { return outline_landmarks_at(head_at(15.0f, -5.0f, 5.0f, 120.0f, 640.0f, 360.0f)); }

std::vector<float> shuffled()
{
    auto l = good_face();
    // A fixed derangement of the points: landmark i takes the place of
    // landmark (i * 29 + 7) mod 68.
    std::vector<float> out(l.size());
    for (std::size_t i = 0; i < 68; ++i) {
        const std::size_t j = (i * 29 + 7) % 68;
        out[2 * j] = l[2 * i];
        out[2 * j + 1] = l[2 * i + 1];
    }
    return out;
}

std::vector<float> squashed_to_a_line()
{
    auto l = good_face();
    for (std::size_t i = 0; i < 68; ++i)
        l[2 * i + 1] = 360.0f;
    return l;
}

std::vector<float> with_a_nan()
{
    auto l = good_face();
    l[2 * 40 + 1] = std::numeric_limits<float>::quiet_NaN();
    return l;
}

std::vector<float> with_an_infinity()
{
    auto l = good_face();
    l[2 * 5] = std::numeric_limits<float>::infinity();
    return l;
}

const refused_case refused_cases[] = {
    {"shuffled", shuffled},
    {"squashed_to_a_line", squashed_to_a_line},
    {"nan_point", with_a_nan},
    {"infinite_point", with_an_infinity},
};

class fit_start_refused : public fit_start, public ::testing::WithParamInterface<refused_case> {};

TEST_P(fit_start_refused, publishes_no_face_warns_once_and_starts_the_face_over)
{
    const zvl::test::log_recorder records(severity_level::warning);
    zor_meta meta(options, clock);
    // A good face first: the bad input must also undo a tracked state.
    ASSERT_EQ(process(meta, good_face()).faces[0].latents.size(), 36u);

    for (int n = 0; n < 3; ++n) {
        const auto result = process(meta, GetParam().make());
        ASSERT_EQ(result.faces.size(), 1u);
        EXPECT_TRUE(result.faces[0].landmarks.empty()) << "frame " << n;
        EXPECT_TRUE(result.faces[0].latents.empty()) << "frame " << n;
        const face_state& state = meta.tracker()->faces().at(0);
        EXPECT_TRUE(state.latents.empty());
        EXPECT_FALSE(state.landmark_model);
        EXPECT_TRUE(state.filter.reset_flag);
    }
    EXPECT_EQ(records.with_tag("zor_meta").size(), 1u) << "one warning for the face";

    // The refused landmarks are dropped as a lost face's are: frames without
    // host data neither publish nor fit them again.
    EXPECT_TRUE(meta.tracker()->faces().at(0).landmarks.empty());
    for (int n = 0; n < 3; ++n) {
        auto frame = frame_without_faces();
        meta.process(frame);
        clock.advance(std::chrono::milliseconds(33));
        EXPECT_TRUE(frame->find_event<zor_recognition_result>()->faces.at(0).landmarks.empty()) << "frame " << n;
    }
    EXPECT_EQ(meta.tracker()->faces().at(0).frame_counter, 0u) << "no fit ran";
    EXPECT_EQ(records.with_tag("zor_meta").size(), 1u);

    // A good fit ends the refusal; the next bad input warns again.
    EXPECT_EQ(process(meta, good_face()).faces[0].latents.size(), 36u);
    EXPECT_TRUE(process(meta, GetParam().make()).faces[0].latents.empty());
    EXPECT_EQ(records.with_tag("zor_meta").size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(inputs, fit_start_refused, ::testing::ValuesIn(refused_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(fit_start, a_refused_face_leaves_the_other_faces_published)
{
    const zvl::test::log_recorder records(severity_level::warning);
    zor_meta meta(options, clock);
    auto frame = frame_with_faces({external_face_at(shuffled()), external_face_at(good_face())});
    meta.process(frame);
    const auto& result = *frame->find_event<zor_recognition_result>();
    ASSERT_EQ(result.faces.size(), 2u);
    EXPECT_TRUE(result.faces[0].latents.empty());
    EXPECT_EQ(result.faces[1].latents.size(), 36u);
    const auto warnings = records.with_tag("zor_meta");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message.rfind("face 0: ", 0), 0u) << warnings[0].message;
}

// --- the pieces -----------------------------------------------------------

TEST(pose_angles, wrap_into_the_half_open_half_turn)
{
    constexpr float pi = std::numbers::pi_v<float>;
    const struct {
        float in, out;
    } cases[] = {
        {0.0f, 0.0f},
        {1.0f, 1.0f},
        {-1.0f, -1.0f},
        {pi, pi},
        {-pi, pi},
        {3.0f * pi, pi},
        {2.5f * pi, 0.5f * pi},
        {-2.5f * pi, -0.5f * pi},
        {495.0f * pi, pi},
        {-7.0f, -7.0f + 2.0f * pi},
    };
    // The float nearest pi lies just above it, so values at the half turn
    // may come back at either end: compared the short way round.
    for (const auto& c : cases)
        EXPECT_NEAR(angle_between(wrap_angle(c.in), c.out), 0.0f, 2e-6f * std::max(1.0f, std::abs(c.in))) << c.in;
    for (const float v : {-pi, -3.0f * pi, pi * (1.0f + 1e-7f), -pi * (1.0f - 1e-7f)}) {
        EXPECT_GT(wrap_angle(v), -pi) << v;
        EXPECT_LE(wrap_angle(v), pi) << v;
    }
    EXPECT_TRUE(std::isnan(wrap_angle(std::numeric_limits<float>::quiet_NaN())));
}

TEST(pose_angles, the_future_filter_averages_angles_across_the_half_turn)
{
    landmark_filter filter;
    std::vector<float> points(4, 0.0f);
    const float pi = std::numbers::pi_v<float>;
    // rx, ry, rz and one latent; rz crosses the half turn.
    const std::vector<std::vector<float>> pushes = {
        {0.1f, 0.2f, pi - 0.05f, 1.0f},
        {0.1f, 0.2f, pi - 0.05f, 1.0f},
        {0.1f, 0.2f, -pi + 0.05f, 2.0f},
        {0.1f, 0.2f, -pi + 0.02f, 3.0f},
    };
    std::vector<float> values;
    for (const auto& v : pushes) {
        values = v;
        filter.average3(points, values, 3);
    }
    // Offsets from the newest (-pi + 0.02): -0.07, +0.03, 0.
    EXPECT_NEAR(values[2], -pi + 0.02f - 0.04f / 3.0f, 1e-5f);
    EXPECT_NEAR(values[0], 0.1f, 1e-6f);
    EXPECT_NEAR(values[3], 2.0f, 1e-6f) << "latents average as they are";
}

TEST(rigid_start, reads_yaw_pitch_and_scale_off_the_stable_points)
{
    const projection_model model = landmark_model();
    const std::vector<bool> all(68, true);
    for (const float yaw : {-40.0f, 0.0f, 40.0f})
        for (const float pitch : {-20.0f, 20.0f}) {
            const pose truth = head_at(yaw, pitch, 10.0f, 100.0f, 400.0f, 300.0f);
            const auto l = landmarks_at(truth);
            const auto p = rigid_start_pose(model, Eigen::Map<const Eigen::Matrix2Xf>(l.data(), 2, 68), all, 0.1f);
            ASSERT_TRUE(p) << yaw << " " << pitch;
            EXPECT_NEAR((*p)[1], truth.ry, 6.0f * degree) << yaw << " " << pitch;
            EXPECT_NEAR((*p)[0], truth.rx, 6.0f * degree) << yaw << " " << pitch;
            EXPECT_EQ((*p)[2], 0.1f) << "the roll is the one given";
            EXPECT_NEAR((*p)[5], truth.s, 0.1f * truth.s);
        }
}

TEST(rigid_start, needs_five_stable_points)
{
    const auto l = landmarks_at(pose{});
    const Eigen::Map<const Eigen::Matrix2Xf> targets(l.data(), 2, 68);
    std::vector<bool> mask(68, true);
    for (const int i : {36, 39, 42, 45})
        mask[static_cast<std::size_t>(i)] = false;
    EXPECT_FALSE(rigid_start_pose(landmark_model(), targets, mask, 0.0f)) << "four left";
    mask[36] = true;
    EXPECT_TRUE(rigid_start_pose(landmark_model(), targets, mask, 0.0f)) << "five left";
}

// The photographed face keeps a fit at least as close as before the second
// start (6.62 % of the eye distance).
TEST_F(fit_start, the_photographed_face_fits_no_worse)
{
    const photo_fixture photo = read_photo_fixture();
    const float error = photo_fit_error(photo, options, clock);
    std::printf("photo fit: mean landmark error %.2f %% of the inter-ocular distance\n", 100.0f * error);
    EXPECT_LE(error, 0.0662f);
}

} // namespace
