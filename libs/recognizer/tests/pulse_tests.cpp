// Pulse: the estimator's rates and window, and the feature on a manual
// clock over camera images whose colour changes with time.

#include "face_analysis_fixtures.hpp"

#include <zvl/platform/steady_clock.hpp>
#include <zvl/recognizer/internal/features/face/pulse.hpp>
#include <zvl/recognizer/internal/features/face/pulse_points.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>

namespace {

using namespace face_fixtures;
using namespace std::chrono_literals;
using zvl::features::pulse_estimator;

TEST(pulse, frequencies_step_one_beat_per_minute_from_50_to_130)
{
    // The rates are angular, in radians per millisecond, with 6.28 standing for a full turn. 50 to
    // 130 with both ends included makes 81 entries.
    const auto& f = pulse_estimator::frequencies();
    ASSERT_EQ(f.size(), 81u);
    EXPECT_DOUBLE_EQ(f[0], 50 * 6.28 / 60000);
    // The last entry written out: 130 * 6.28 / 60000. Using a more exact pi in the table would
    // fail this line and the first-entry check.
    EXPECT_DOUBLE_EQ(f[80], 0.013606666666666666);
    for (std::size_t k = 1; k < f.size(); ++k)
        EXPECT_NEAR(f[k] - f[k - 1], 6.28 / 60000, 1e-15);
}

TEST(pulse, estimator_waits_for_a_full_window_and_finds_the_rate)
{
    pulse_estimator estimator(0.0);
    std::optional<double> estimate;
    // The run ends at 450 * 33 = 14850 ms, well past ten seconds, so old samples must have left
    // the window. Frames 147 (4851 ms) to 450 remain, which is the 304 expected below.
    for (int frame = 1; frame <= 450; ++frame) {
        const double t = frame * 33.0;
        // 1.3 beats per second is 78 per minute; t is in milliseconds, hence the division.
        estimate = estimator.add(t, std::sin(2 * std::numbers::pi * 1.3 * t / 1000.0));
        // Frame 303, at 9999 ms, is the last one that must give nothing. The frame of the first
        // estimate is not pinned down.
        if (t <= 10000.0) {
            EXPECT_FALSE(estimate) << t;
        }
    }
    EXPECT_TRUE(estimator.window_full());
    ASSERT_TRUE(estimate);
    EXPECT_NEAR(*estimate, 78.0, 1.0);
    // The window holds the frames of the last ten seconds.
    EXPECT_EQ(estimator.samples(), 304);
}

TEST(pulse, a_constant_signal_never_gives_an_estimate)
{
    pulse_estimator estimator(0.4);
    // 500 frames cover about 16.5 seconds, so a missing estimate cannot be put down to the
    // warm-up.
    for (int frame = 0; frame < 500; ++frame)
        EXPECT_FALSE(estimator.add(frame * 33.0, 0.4));
}

TEST(pulse, a_later_rate_is_approached_at_five_beats_per_minute_per_second)
{
    pulse_estimator estimator(0.0);
    auto signal = [](double t, double bpm) { return std::sin(2 * std::numbers::pi * bpm / 60.0 * t / 1000.0); };
    double t = 0.0;
    std::optional<double> first;
    // Overwritten on every frame, so it ends as the settled estimate at 14982 ms. t carries on
    // into the second loop, which keeps the timestamps evenly spaced.
    for (; t < 15000.0; t += 33.0)
        first = estimator.add(t, signal(t, 70.0));
    ASSERT_TRUE(first);
    EXPECT_NEAR(*first, 70.0, 1.0);
    // A new rate 20 beats higher: while the window's peak differs from the
    // estimate, each 33 ms frame moves it by 0.165; it lands on a candidate
    // once within half a beat. Ten seconds on, only the new rate is left.
    double previous = *first;
    int steps = 0;
    for (; t < 28000.0; t += 33.0) {
        const auto e = estimator.add(t, signal(t, 90.0));
        ASSERT_TRUE(e);
        // Frames that leave the estimate where it was count neither as a step nor as a landing.
        if (*e != previous) {
            if (std::fabs(std::fabs(*e - previous) - 0.165) < 1e-9)
                ++steps;
            else
                EXPECT_EQ(*e, std::round(*e)) << "neither a step nor a candidate";
        }
        previous = *e;
    }
    // The whole way is about 20 / 0.165 = 121 steps. The bound leaves room for a start up to one
    // beat off and for the final landing, which saves about three steps.
    EXPECT_GT(steps, 100);
    EXPECT_NEAR(previous, 90.0, 1.0);
}

// ---- the feature ----

// A face whose every head-mesh vertex projects onto the image centre.
zvl::face_data centred_face(std::size_t vertex_floats = 3 * 3308)
{
    // All vertices sit at the origin, so moving one coordinate is enough to take a vertex off the
    // centre. The parameter counts floats, three to a vertex.
    zvl::face_data face;
    face.detected = 1;
    face.landmarks.assign(136, 0.f);
    face.latents.assign(36, 0.f);
    face.vertices.assign(vertex_floats, 0.f);
    // Elements 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, so both matrices leave
    // positions unchanged.
    for (auto* m : {&face.camera_position.model_view, &face.camera_position.projection})
        for (int i = 0; i < 4; ++i)
            (*m)[std::size_t(i * 5)] = 1.f;
    return face;
}

// The clock has to stay declared before the feature: members are built in declaration order, and
// the feature is constructed from it.
struct pulse_run {
    zvl::platform::manual_clock clock;
    zvl::features::pulse feature{clock};

    // One frame at the clock's time showing the RGB colour.
    std::optional<zvl::pulse_value> frame(std::array<std::uint8_t, 3> rgb, std::optional<zvl::face_data> face)
    {
        auto frame = face ? frame_with_faces({*face}) : std::make_shared<zvl::frame_data>();
        auto plane = zvl::make_color_plane(8 * 6 * 3);
        for (int i = 0; i < 8 * 6; ++i)
            std::copy(rgb.begin(), rgb.end(), plane.get() + i * 3);
        frame->add_full_img(zvl::full_image_t(
            zvl::bpc8_image_t(std::move(plane), zvl::interfaces::pixel_format::rgb, zvl::image_format(8, 6))));
        postprocess(feature, frame);
        const auto* e = frame->find_event<zvl::pulse_event>();
        // An empty result means no event was published, which differs from an event with progress
        // 0.
        return e ? std::optional<zvl::pulse_value>(e->value) : std::nullopt;
    }
};

TEST(pulse, progress_rises_over_ten_seconds_and_a_constant_colour_never_gives_a_rate)
{
    pulse_run run;
    const std::array<std::uint8_t, 3> skin{180, 120, 100};
    struct progress_case {
        std::chrono::milliseconds at;
        int progress;
    };
    // Progress is the elapsed share of ten seconds, cut to a whole percent: 9950 ms is 99.5 and
    // reads 99. Without a rate it stays at 99 however long the face is shown.
    const progress_case cases[] = {{0ms, 0}, {5000ms, 50}, {9950ms, 99}, {12000ms, 99}, {20000ms, 99}};
    auto start = run.clock.now();
    for (const auto& c : cases) {
        run.clock.set(start + c.at);
        const auto v = run.frame(skin, centred_face());
        ASSERT_TRUE(v);
        EXPECT_EQ(v->progress, c.progress) << c.at.count();
        EXPECT_EQ(v->value, 0.f);
    }
}

TEST(pulse, a_colour_oscillating_at_72_per_minute_reads_72)
{
    pulse_run run;
    auto colour = [](double seconds) {
        const double s = std::sin(2 * std::numbers::pi * 1.2 * seconds);
        // Red swings between 145 and 195, so it fits a byte and stays the largest channel while
        // green and blue hold still.
        return std::array<std::uint8_t, 3>{std::uint8_t(170 + std::lround(25 * s)), 110, 95};
    };
    std::optional<zvl::pulse_value> last;
    for (int frame = 0; frame <= 30 * 14; ++frame) {
        // The frame is shown before the clock advances, so colour and clock both start at zero.
        // The 421 frames span 14 seconds, enough to fill the window.
        last = run.frame(colour(frame / 30.0), centred_face());
        run.clock.advance(std::chrono::microseconds(33333));
    }
    ASSERT_TRUE(last);
    EXPECT_EQ(last->progress, 100);
    EXPECT_NEAR(last->value, 72.f, 1.f);
    // The published rate is a whole number, although the estimator itself can return fractions
    // while it moves.
    EXPECT_EQ(last->value, std::trunc(last->value));

    // Losing the face for one frame starts the warm-up again.
    EXPECT_FALSE(run.frame(colour(0), std::nullopt));
    // This face keeps its landmarks and vertices; the cleared flag alone must make it count as no
    // face.
    zvl::face_data lost = centred_face();
    lost.detected = 0;
    EXPECT_FALSE(run.frame(colour(0), lost));
    const auto again = run.frame(colour(0), centred_face());
    ASSERT_TRUE(again);
    // The clock still stands 14 seconds in, so progress 0 shows that the ten seconds are counted
    // from this frame.
    EXPECT_EQ(again->progress, 0);
    EXPECT_EQ(again->value, 0.f);
}

TEST(pulse, skin_hue_counts_points_outside_the_image_in_its_divisor)
{
    auto plane = zvl::make_color_plane(8 * 6 * 3);
    for (int i = 0; i < 8 * 6; ++i)
        plane.get()[i * 3] = 200, plane.get()[i * 3 + 1] = 100, plane.get()[i * 3 + 2] = 50;
    const zvl::full_image_t image(
        zvl::bpc8_image_t(std::move(plane), zvl::interfaces::pixel_format::rgb, zvl::image_format(8, 6)));
    zvl::face_data inside = centred_face();
    const auto full = zvl::features::skin_hue(inside, image);
    ASSERT_TRUE(full);
    // Move every other sampled vertex far outside the image.
    zvl::face_data half = inside;
    // With identity matrices an x of 5 lies far beyond the visible range of -1 to 1.
    for (std::size_t i = 0; i < zvl::features::pulse_point_count; i += 2)
        half.vertices[3 * std::size_t(zvl::features::pulse_points[i])] = 5.f;
    const auto partial = zvl::features::skin_hue(half, image);
    ASSERT_TRUE(partial);
    // Even indices 0 to 376 were moved, 189 of 377 points. The image has one colour, so the 188
    // left each add the same hue, while the sum is still divided by 377.
    EXPECT_NEAR(*partial, *full * 188.0 / 377.0, 1e-12);

    // A mesh with fewer vertices than the usual 3308 gives no hue at all, not one taken from the
    // points it does have.
    EXPECT_FALSE(zvl::features::skin_hue(centred_face(3 * 3000), image));
}

} // namespace
