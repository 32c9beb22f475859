// The frown weight from a lip line drawn into an injected lips mask and
// camera image.

#include "face_analysis_fixtures.hpp"

#include <zvl/recognizer/internal/features/face/frown_detector.hpp>
#include <zvl/types/full_image.hpp>

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

namespace {

using namespace face_fixtures;
using zvl::features::frown_detector;

// Draws a dark lip line into a synthetic camera image and lips mask, runs the detector on the
// frame and reads the weight back from the action units. make_frame builds the input from a
// frown_frame and frown_of runs one frame through a detector supplied by the test. The detector
// keeps its last value between frames, so the order of the frown_of calls within a test matters.
constexpr int size = 256;
// The middle lies 68 columns from either end, so a bent line is symmetric and its two halves have
// equal length.
constexpr int first_col = 60, last_col = 196, middle_col = 128;

// Row of the dark line between the lips at a column.
using line_shape = std::function<int(int)>;

// Rows grow downwards, so a positive drop lowers the corners. With 0.125 the corners lie 8.5 rows
// below the middle, which rounds to 9 and puts them on row 129; with -0.3 they rise to row 100.
line_shape bent(float drop_per_column)
{
    return [drop_per_column](int c) {
        return 120 + static_cast<int>(std::lround(drop_per_column * static_cast<float>(std::abs(c - middle_col))));
    };
}

// The defaults describe a straight closed mouth on a frontal face with all inputs present, so a
// test names only what it changes.
struct frown_frame {
    line_shape line = bent(0.f);
    bool open_mouth = false;
    float yaw = 0.f, pitch = 0.f;
    bool with_units = true, with_mask = true;
};

std::shared_ptr<zvl::frame_data> make_frame(const frown_frame& f)
{
    auto frame = std::make_shared<zvl::frame_data>();
    auto pixels = zvl::make_color_plane(size * size * 3);
    std::fill_n(pixels.get(), size * size * 3, std::uint8_t{200});
    std::vector<std::uint8_t> mask(size * size, 0);
    for (int c = first_col; c <= last_col; ++c) {
        int r = f.line(c);
        std::fill_n(pixels.get() + (r * size + c) * 3, 3, std::uint8_t{20});
        // The mask covers 17 rows around the line. An open mouth leaves out the five rows within
        // two of it, so the dark line itself is no longer inside the lips.
        for (int dr = -8; dr <= 8; ++dr)
            if (!f.open_mouth || std::abs(dr) >= 3)
                mask[static_cast<std::size_t>((r + dr) * size + c)] = 255;
    }
    add_camera_and_mask<454>(*frame, size, size, std::move(pixels), std::move(mask), f.with_mask);
    // The camera image must already be in the frame, because the pointer is used without a check.
    // The face result below takes the same transform, so both share one basis.
    const zvl::transformation to_pixels = frame->find_event<zvl::full_image_t>()->basis_transform;

    zvl::face_data face = face_with_points(neutral_points(), f.pitch, f.yaw);
    face.landmarks.assign(136, 0.f);
    // Values 96 and 97 are the x and y of landmark point 48, placed on the left end of the line,
    // where the trace starts.
    face.landmarks[96] = static_cast<float>(first_col);
    face.landmarks[97] = static_cast<float>(f.line(first_col));
    auto result = zvl::make_event<zvl::zor_recognition_result>();
    result->faces = {face};
    result->basis_transform = to_pixels;
    frame->add_event(std::move(result));
    if (f.with_units)
        add_units(*frame, {});
    return frame;
}

// Units 25 and 26 after one frame; NaN when the frame has no units.
float frown_of(frown_detector& detector, const frown_frame& f)
{
    auto frame = make_frame(f);
    postprocess(detector, frame);
    const auto* units = frame->find_event<zvl::action_units_data>();
    if (!units)
        return std::numeric_limits<float>::quiet_NaN();
    const auto& u = units->faces.at(0).units;
    EXPECT_EQ(u[25], u[26]);
    return u[25];
}

TEST(frown_detector, a_corner_row_off_the_crop_or_no_number_traces_from_the_first_lips_row)
{
    // Lips on rows 8 to 14 of every column, darkest on row 12.
    cv::Mat mask(30, 20, CV_8UC1, cv::Scalar(0));
    mask.rowRange(8, 15).setTo(255);
    cv::Mat colour(30, 20, CV_8UC3, cv::Scalar(200, 200, 200));
    colour.row(12).setTo(cv::Scalar(20, 20, 20));

    // Row 11.6 lies next to the dark row 12, so the first column already starts on the line.
    const auto near = zvl::features::trace_lip_line(mask, colour, 11.6f);
    ASSERT_EQ(near.size(), 20u);
    EXPECT_EQ(near.front(), (std::pair<int, int>{0, 12}));
    // No row lies within reach of the corner: the first column takes the
    // first lips row, and the window follows the line from there.
    const auto far = zvl::features::trace_lip_line(mask, colour, -1000.f);
    ASSERT_EQ(far.size(), 20u);
    EXPECT_EQ(far[0], (std::pair<int, int>{0, 8}));
    EXPECT_EQ(far[1], (std::pair<int, int>{1, 12}));
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Covers rows just outside the 30-row crop, values too large for an int, infinities and NaN.
    // All must give the same path as the far corner above.
    for (const float row : {-6.f, 36.f, 1e10f, -1e10f, inf, -inf, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(zvl::features::trace_lip_line(mask, colour, row), far) << row;
}

TEST(frown_detector, the_weight_follows_the_mean_slope_of_the_two_halves)
{
    struct slope_case {
        const char* name;
        line_shape line;
        float expected;
        float tolerance;
    };
    // The line is drawn on whole rows, so its slope is only close to the nominal one and the
    // middle cases need a tolerance. Level, rising and steep lines must give exactly 0 or 1.
    const slope_case cases[] = {
        {"straight", bent(0.f), 0.f, 0.f},       {"rising corners", bent(-0.3f), 0.f, 0.f},
        {"half way", bent(0.125f), 0.5f, 0.03f}, {"corners down 0.2 per column", bent(0.2f), 1.f, 0.02f},
        {"steeper", bent(0.3f), 1.f, 0.f},
    };
    for (const auto& c : cases) {
        // A new detector for each case, since the first value is taken unsmoothed.
        frown_detector detector;
        EXPECT_NEAR(frown_of(detector, {.line = c.line}), c.expected, c.tolerance) << c.name;
    }
}

TEST(frown_detector, later_values_move_at_most_0_075_until_a_reset)
{
    frown_detector detector;
    EXPECT_EQ(frown_of(detector, {}), 0.f);
    // The measured weight is 1, but the step from 0 is cut to 0.075, and the next frame adds
    // another 0.075.
    EXPECT_FLOAT_EQ(frown_of(detector, {.line = bent(0.3f)}), 0.075f);
    EXPECT_FLOAT_EQ(frown_of(detector, {.line = bent(0.3f)}), 0.15f);
    detector.clean();
    EXPECT_EQ(frown_of(detector, {.line = bent(0.3f)}), 1.f);

    // A turned head measures nothing and resets as well.
    EXPECT_EQ(frown_of(detector, {}), 0.925f);
    // The 0 alone could not show a reset; the full 1 on the next frame does, as smoothing from 0
    // would have given 0.075. The pitch case works the same way: without a reset the last value
    // would be 0.925.
    EXPECT_EQ(frown_of(detector, {.yaw = 14.f * std::numbers::pi_v<float> / 180.f}), 0.f);
    EXPECT_EQ(frown_of(detector, {.line = bent(0.3f)}), 1.f);
    EXPECT_EQ(frown_of(detector, {.pitch = -16.f * std::numbers::pi_v<float> / 180.f}), 0.f);
    EXPECT_EQ(frown_of(detector, {}), 0.f);
}

TEST(frown_detector, missing_inputs_change_nothing_and_keep_the_smoothing)
{
    frown_detector detector;
    EXPECT_EQ(frown_of(detector, {.line = bent(0.3f)}), 1.f);
    // The unit reads 0 because make_frame supplies new units and the detector leaves them alone,
    // not because a weight of 0 was measured.
    EXPECT_EQ(frown_of(detector, {.with_mask = false}), 0.f);
    EXPECT_TRUE(std::isnan(frown_of(detector, {.with_units = false})));
    // Still smoothed against the 1 before.
    EXPECT_FLOAT_EQ(frown_of(detector, {}), 0.925f);
}

TEST(frown_detector, an_open_mouth_gives_no_line_and_resets)
{
    frown_detector detector;
    EXPECT_EQ(frown_of(detector, {.line = bent(0.3f)}), 1.f);
    EXPECT_EQ(frown_of(detector, {.open_mouth = true}), 0.f);
    // A new detector takes its first value as it is. Had the open mouth been remembered as 0, this
    // frame would stop at 0.075.
    EXPECT_EQ(frown_of(detector, {.line = bent(0.2f)}),
              frown_of(*std::make_unique<frown_detector>(), {.line = bent(0.2f)}));
}

TEST(frown_detector, records_without_units_and_results_without_faces_are_skipped)
{
    frown_detector detector;
    auto no_record_units = make_frame({.line = bent(0.3f)});
    no_record_units->set_event(zvl::make_event<zvl::action_units_data>(std::vector{zvl::interfaces::action_units{}}));
    postprocess(detector, no_record_units);
    // The detector must not enlarge an empty record to make room for its units.
    EXPECT_TRUE(no_record_units->find_event<zvl::action_units_data>()->faces.at(0).units.empty());

    auto no_faces = make_frame({.line = bent(0.3f)});
    // The result event stays in the frame with an empty face list, which is a different case from
    // having no result.
    no_faces->find_event<zvl::zor_recognition_result>()->faces.clear();
    postprocess(detector, no_faces);
    EXPECT_EQ(no_faces->find_event<zvl::action_units_data>()->faces.at(0).units[25], 0.f);

    // Two or fewer columns: a half of one point has no slope and is dropped.
    const std::vector<std::pair<int, int>> two{{10, 5}, {11, 5}};
    EXPECT_TRUE(std::isnan(zvl::features::frown_weight(two)));
}

} // namespace
