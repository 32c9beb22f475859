// Chromakey, light correction, eye positions and the ruler on injected
// camera images, eye masks and faces.

#include "face_analysis_fixtures.hpp"
#include "nn_test_support.hpp"

#include <zvl/recognizer/internal/features/face/chromakey.hpp>
#include <zvl/recognizer/internal/features/face/eyes.hpp>
#include <zvl/recognizer/internal/features/face/light_correction.hpp>
#include <zvl/recognizer/internal/features/face/ruler.hpp>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <optional>

namespace {

using namespace face_fixtures;
using pixel = std::array<std::uint8_t, 3>;

// An RGB camera image of width x height whose pixels come from fill(x, y).
template <class Fill>
zvl::full_image_t rgb_image(int width, int height, Fill fill, std::optional<float> fov = {})
{
    // The plane is packed without row padding, so pixel (x, y) starts at byte (y * width + x) * 3.
    // Widening width to std::size_t first keeps the product from being computed in int.
    auto plane = zvl::make_color_plane(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const pixel p = fill(x, y);
            std::copy(p.begin(), p.end(), plane.get() + (std::size_t(y) * width + x) * 3);
        }
    return zvl::full_image_t(zvl::bpc8_image_t(
        std::move(plane), zvl::interfaces::pixel_format::rgb,
        zvl::image_format(std::uint32_t(width), std::uint32_t(height), zvl::camera_orientation::deg_0, false, 0, fov)));
}

zvl::full_image_t uniform_rgb(int width, int height, pixel p)
{
    // The lambda captures the pixel by value and ignores its coordinates, so a measurement over
    // the image must not depend on which pixels it samples.
    return rgb_image(width, height, [p](int, int) { return p; });
}

template <class Event>
std::optional<typename Event::value_type> value_of(const zvl::frame_data& frame)
{
    // An absent event gives nullopt rather than a default value, so a test can tell "nothing was
    // published" from a published zero or black.
    const auto* e = frame.find_event<Event>();
    if (!e)
        return std::nullopt;
    return e->value;
}

// ---- chromakey ----

std::array<float, 3> key_of(std::vector<pixel> pixels)
{
    // The pixels become a one-row image in RGB order. The result comes back blue first, which is
    // why expectations go through bgr_unit.
    cv::Mat rgb(1, int(pixels.size()), CV_8UC3);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        rgb.at<cv::Vec3b>(0, int(i)) = {pixels[i][0], pixels[i][1], pixels[i][2]};
    return zvl::features::measure_key_color(rgb);
}

// Reverses the channels and scales them to 0..1: {10, 200, 60} becomes {60/255, 200/255, 10/255}.
std::array<float, 3> bgr_unit(pixel p) { return {p[2] / 255.f, p[1] / 255.f, p[0] / 255.f}; }

// For 8-bit images OpenCV stores half the hue angle, so hue 80 here means 160 degrees. Channel 0
// is the hue and channel 2 the value, which is the largest of the three colour channels.
int hsv_of(pixel p, int channel)
{
    cv::Mat rgb(1, 1, CV_8UC3, cv::Scalar(p[0], p[1], p[2])), hsv;
    cv::cvtColor(rgb, hsv, cv::COLOR_RGB2HSV);
    return hsv.at<cv::Vec3b>(0, 0)[channel];
}

TEST(chromakey, key_colour_is_the_brightness_median_of_the_green_pixels_blue_first)
{
    const pixel grey{90, 90, 90}, red{200, 10, 10};
    struct key_case {
        const char* name;
        std::vector<pixel> pixels;
        pixel expected;
    };
    // The green pixels are ordered by brightness and the one at index count / 2 is taken. Three
    // greens of 120, 200 and 250 give 200, with the red one dropped first. Four of 120, 200, 230
    // and 250 give index 2, which is 230. The result is a whole pixel, not a median for each
    // channel.
    const key_case cases[] = {
        {"pure green", {{0, 200, 0}, grey, {0, 200, 0}}, {0, 200, 0}},
        {"odd count: the middle", {{30, 250, 90}, red, {5, 120, 20}, {10, 200, 60}}, {10, 200, 60}},
        {"even count: the upper middle", {{5, 120, 20}, {30, 250, 90}, {10, 200, 60}, {20, 230, 80}}, {20, 230, 80}},
        {"no green: black", {grey, red}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(key_of(c.pixels), bgr_unit(c.expected));
    }
}

TEST(chromakey, the_green_range_ends_at_hue_80_and_starts_at_value_26)
{
    struct bound_case {
        pixel p;
        int channel;
        int value;
        bool selected;
    };
    // Blue 170 under full green gives 120 + 60 * 170 / 255 = 160 degrees, stored as 80. Blue 179
    // gives about 162.1 degrees, stored as 81, which is just outside. The other two cases differ
    // by one step of value at pure green hue.
    const bound_case cases[] = {
        {{0, 255, 170}, 0, 80, true},
        {{0, 255, 179}, 0, 81, false},
        {{0, 25, 0}, 2, 25, false},
        {{0, 26, 0}, 2, 26, true},
    };
    for (const auto& c : cases) {
        // Confirms that the pixel really sits on the bound it is meant to probe. Without this, a
        // rounding difference in the conversion could let the case pass for the wrong reason.
        ASSERT_EQ(hsv_of(c.p, c.channel), c.value);
        // With one pixel the median is that pixel itself, so a selected pixel returns its own
        // colour and a rejected one returns black.
        const std::array<float, 3> expected = c.selected ? bgr_unit(c.p) : std::array<float, 3>{0.f, 0.f, 0.f};
        EXPECT_EQ(key_of({c.p}), expected) << c.value;
    }
}

TEST(chromakey, measures_once_keeps_the_colour_and_measures_again_after_clean)
{
    zvl::features::chromakey feature;
    auto frame_of = [](pixel p) {
        auto frame = std::make_shared<zvl::frame_data>();
        frame->add_full_img(uniform_rgb(8, 6, p));
        return frame;
    };
    const std::array<float, 3> black{0.f, 0.f, 0.f};
    const pixel green{10, 200, 60}, other_green{0, 120, 0};

    // Grey holds no green, so the measured colour is black. That still counts as the measurement,
    // and the next frame shows that a black result does not trigger another attempt.
    auto grey = frame_of({90, 90, 90});
    feature.process(grey);
    EXPECT_EQ(value_of<zvl::chromakey_color_event>(*grey), black);

    auto screen = frame_of(green);
    feature.process(screen);
    EXPECT_EQ(value_of<zvl::chromakey_color_event>(*screen), black) << "the first frame's colour is kept";

    feature.clean();
    // The same frame already carries the black event from the previous call, so the lookup has to
    // return the newly published value rather than the first one.
    feature.process(screen);
    EXPECT_EQ(value_of<zvl::chromakey_color_event>(*screen), bgr_unit(green));

    // Later frames need no camera image at all.
    auto bare = std::make_shared<zvl::frame_data>();
    // The bare frame still gets a colour event, because the stored colour is published without
    // touching an image. The image is needed again only once clean() has dropped that colour.
    feature.process(bare);
    EXPECT_EQ(value_of<zvl::chromakey_color_event>(*bare), bgr_unit(green));
    feature.clean();
    auto next = frame_of(other_green);
    feature.process(next);
    EXPECT_EQ(value_of<zvl::chromakey_color_event>(*next), bgr_unit(other_green));
}

// ---- light correction ----

constexpr int eye_w = 4, eye_h = 2;

// A camera image whose left eye pixels (row 0) and right eye pixels (row 1)
// carry the given values; every other pixel is black.
std::shared_ptr<zvl::frame_data> eye_frame(const std::array<std::uint8_t, eye_w>& left,
                                           const std::array<std::uint8_t, eye_w>& right, std::uint8_t mask_byte = 255,
                                           int mask_width = eye_w)
{
    auto frame = std::make_shared<zvl::frame_data>();
    // The left eye uses the red channel and the right eye the green one. A pixel's light value is
    // its largest channel, so both count in full, while a measurement that read one fixed channel
    // would lose an eye.
    const auto image = rgb_image(16, 8, [&](int x, int y) -> pixel {
        if (x < eye_w && y == 0)
            return {left[x], 0, 0};
        if (x < eye_w && y == 1)
            return {0, right[x], 0};
        return {0, 0, 0};
    });
    frame->add_full_img(image);
    auto eyes = zvl::make_event<zvl::eyes_corneosclera_mask>();
    // Each mask marks just its own row of the 4 x 2 area: row 0 for the left eye and row 1 for the
    // right. Each eye therefore adds four samples, and the black pixels elsewhere would show up as
    // a lower mean if they were sampled.
    for (auto [mask, row] : {std::pair{&eyes->left, 0}, {&eyes->right, 1}}) {
        mask->width = std::uint32_t(mask_width);
        // A width of 0 also forces the height to 0. The mask is then empty, and the loop below
        // does not run, so nothing is written into the empty vector.
        mask->height = mask_width ? eye_h : 0;
        mask->mask.assign(std::size_t(mask->width) * mask->height, 0);
        for (int x = 0; x < mask_width; ++x)
            mask->mask[std::size_t(row * mask_width + x)] = mask_byte;
        // Sharing the image's own transformation makes mask pixel (x, y) fall on image pixel (x,
        // y).
        mask->transformation = image.basis_transform;
    }
    frame->add_event(std::move(eyes));
    return frame;
}

// Returns the published exponent, or NaN if the frame got no event. NaN equals nothing, so a
// missing event fails the float comparisons in the callers.
float run_light(zvl::features::light_correction& feature, const std::shared_ptr<zvl::frame_data>& frame)
{
    feature.process(frame);
    const auto v = value_of<zvl::light_correction_event>(*frame);
    return v ? *v : std::nanf("");
}

TEST(light_correction, exponent_brings_the_mean_to_one_half)
{
    using zvl::features::light_exponent;
    // The exponent e solves mean^e = 0.5, so e = ln 0.5 / ln mean: 0.25 gives 0.5 and 0.7071 gives
    // 2. At a mean of 0 the logarithm is minus infinity and e becomes 0. At a mean of 1 the
    // logarithm is 0 and no finite exponent exists.
    EXPECT_FLOAT_EQ(light_exponent(0.25), 0.5f);
    EXPECT_FLOAT_EQ(light_exponent(0.5), 1.f);
    EXPECT_NEAR(light_exponent(0.7071), 2.f, 1e-3f);
    EXPECT_FLOAT_EQ(light_exponent(0.0), 0.f);
    EXPECT_FALSE(std::isfinite(light_exponent(1.0)));
}

TEST(light_correction, first_measurement_is_taken_as_is_and_later_ones_move_it_a_hundredth)
{
    // The eight samples of the first frame add up to 510, and 510 / 8 / 255 is exactly 0.25. The
    // second frame has exponent 1 and moves the state by a hundredth of the gap: 0.5 + (1 - 0.5) *
    // 0.01 = 0.505.
    zvl::features::light_correction feature;
    // Mean 0.25 over both eyes: 64, 64, 64, 63 and their copies.
    EXPECT_FLOAT_EQ(run_light(feature, eye_frame({64, 64, 64, 63}, {64, 63, 64, 64})), 0.5f);
    // Mean 0.5: exponent 1.
    EXPECT_FLOAT_EQ(run_light(feature, eye_frame({128, 127, 128, 127}, {127, 128, 127, 128})), 0.505f);
    // After clean() the next measurement counts as the first again, so the result is 1 itself.
    // Blending with the old state would give about 0.51.
    feature.clean();
    EXPECT_FLOAT_EQ(run_light(feature, eye_frame({128, 127, 128, 127}, {127, 128, 127, 128})), 1.f);
}

TEST(light_correction, frames_without_usable_samples_publish_the_state_unchanged)
{
    // A fresh feature publishes 1. None of the next three frames may count as the first
    // measurement: if one did, the last frame would be blended to 1 + (0.5 - 1) * 0.01 = 0.995
    // instead of being taken as 0.5.
    zvl::features::light_correction feature;
    // Mask bytes of 128 mark nothing; 129 do.
    EXPECT_FLOAT_EQ(run_light(feature, eye_frame({255, 255, 255, 255}, {255, 255, 255, 255}, 128)), 1.f);
    // All white: a mean of 1 has no finite exponent and must not stick.
    EXPECT_FLOAT_EQ(run_light(feature, eye_frame({255, 255, 255, 255}, {255, 255, 255, 255}, 129)), 1.f);
    // Empty masks still carry the state.
    EXPECT_FLOAT_EQ(run_light(feature, eye_frame({}, {}, 255, 0)), 1.f);
    // The first real measurement is still taken as it is.
    EXPECT_FLOAT_EQ(run_light(feature, eye_frame({64, 64, 64, 63}, {64, 63, 64, 64}, 129)), 0.5f);

    // Here the mask event is absent, not merely empty. In that case no light event is published,
    // unlike the empty masks above, which still carry the state.
    auto no_masks = std::make_shared<zvl::frame_data>();
    no_masks->add_full_img(uniform_rgb(4, 4, {10, 10, 10}));
    feature.process(no_masks);
    EXPECT_EQ(no_masks->find_event<zvl::light_correction_event>(), nullptr);
}

TEST(light_correction, mask_pixels_mapped_outside_the_image_are_skipped)
{
    zvl::features::light_correction feature;
    auto frame = std::make_shared<zvl::frame_data>();
    const auto image = uniform_rgb(4, 4, {64, 0, 0});
    frame->add_full_img(image);
    auto eyes = zvl::make_event<zvl::eyes_corneosclera_mask>();
    // A mask twice the image's size, one pixel left of and above it: only
    // the pixels over the image count.
    const zvl::transformation shifted =
        image.basis_transform >> zvl::transformation(1.f, 1.f, 1.f, 1.f, zvl::transformation::deg_0, false, false);
    // Both masks are fully set, so the mapping alone decides which samples count. Pixels that land
    // beyond the 4 x 4 image must neither be read nor enter the mean.
    for (auto* mask : {&eyes->left, &eyes->right}) {
        mask->width = 8;
        mask->height = 8;
        mask->mask.assign(64, 255);
        mask->transformation = shifted;
    }
    frame->add_event(std::move(eyes));
    // The image is uniformly 64, so the mean stays 64 / 255 however many samples are kept, and the
    // exponent is about 0.501. Counting outside pixels as black would lower the mean and the
    // exponent.
    EXPECT_NEAR(run_light(feature, frame), zvl::features::light_exponent(64.0 / 255.0), 1e-6f);
}

TEST(light_correction, yuv_pixels_convert_with_the_fixed_coefficients)
{
    struct yuv_case {
        std::uint8_t y, u, v;
    };
    // Neutral chroma (128, 128) leaves grey at the luma value. Raising v lifts red and raising u
    // lifts blue, so the largest channel is a different one in the second and third cases.
    for (const auto& c : {yuv_case{100, 128, 128}, yuv_case{128, 128, 200}, yuv_case{128, 160, 128}}) {
        const auto image = nn_test::uniform_nv12(4, 4, c.y, c.u, c.v);
        cv::Mat yuv(1, 1, CV_8UC3, cv::Scalar(c.y, c.u, c.v)), rgb;
        cv::cvtColor(yuv, rgb, cv::COLOR_YUV2RGB);
        const auto p = rgb.at<cv::Vec3b>(0, 0);
        // Pixel (3, 3) is the last one of the image. NV12 keeps one chroma pair for each 2 x 2
        // block, so its chroma comes from block (1, 1).
        EXPECT_EQ(zvl::features::camera_pixel_value(image, 3, 3), std::max({p[0], p[1], p[2]}));
    }
}

// ---- eyes ----

points68 numbered_points()
{
    // Point k gets x = 2k + 1, which differs for each point, so a swapped or shifted index shows
    // up in the record. The y values repeat with a period of seven.
    points68 p{};
    for (std::size_t k = 0; k < 68; ++k) {
        p[2 * k] = float(k) * 2.f + 1.f;
        p[2 * k + 1] = float(k % 7) * 3.f;
    }
    return p;
}

zvl::face_data face_of(const points68& p, float pitch = 0.f, float yaw = 0.f)
{
    zvl::face_data face = face_with_points(p, pitch, yaw);
    face.landmarks.assign(p.begin(), p.end());
    face.detected = 1;
    return face;
}

TEST(eyes, record_holds_the_contour_pairs_and_the_centres_of_the_first_face)
{
    const points68 p = numbered_points();
    // The second face is all zeros, so values taken from it would not match the expected
    // coordinates.
    points68 other{};
    auto frame = frame_with_faces({face_of(p), face_of(other)});
    zvl::features::eyes feature;
    feature.process(frame);
    const auto* record = frame->find_event<zvl::eye_position>();
    ASSERT_NE(record, nullptr);
    // Slots alternate between the eyes and pair mirrored contour points: 36 with 45 (the outer
    // corners), 39 with 42 (the inner ones), then the lower lids. Even slots hold landmarks 36 to
    // 41, odd slots 42 to 47.
    const int order[] = {36, 45, 37, 44, 38, 43, 39, 42, 40, 47, 41, 46};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(record->points[i].x, p[2 * order[i]]);
        EXPECT_EQ(record->points[i].y, p[2 * order[i] + 1]);
    }
    auto mean = [&](int first, int axis) {
        float s = 0.f;
        for (int k = first; k < first + 6; ++k)
            s += p[2 * k + axis];
        return s / 6.f;
    };
    EXPECT_FLOAT_EQ(record->points[12].x, mean(36, 0));
    EXPECT_FLOAT_EQ(record->points[12].y, mean(36, 1));
    EXPECT_FLOAT_EQ(record->points[13].x, mean(42, 0));
    EXPECT_FLOAT_EQ(record->points[13].y, mean(42, 1));
    // Slot 14 is the midpoint of the two eye centres and slot 15 their difference, first eye minus
    // second. The centres have x 78 and 90, which gives 84 and -12, so the sign fixes the order of
    // subtraction.
    EXPECT_FLOAT_EQ(record->points[14].x, (mean(36, 0) + mean(42, 0)) * 0.5f);
    EXPECT_FLOAT_EQ(record->points[15].x, mean(36, 0) - mean(42, 0));
    EXPECT_FLOAT_EQ(record->points[15].y, mean(36, 1) - mean(42, 1));
}

TEST(eyes, a_first_face_without_landmarks_adds_no_record)
{
    zvl::features::eyes feature;
    // The second face has landmarks, yet no record appears: the feature looks at the first face
    // and does not fall back to a later one.
    auto frame = frame_with_faces({zvl::face_data{}, face_of(numbered_points())});
    feature.process(frame);
    EXPECT_EQ(frame->find_event<zvl::eye_position>(), nullptr);
}

// ---- ruler ----

using zvl::features::ruler_state;
using zvl::features::ruler_view;

// The eye distance at which a frontal face in a 1280-pixel image at 60
// degrees is estimated at the given distance.
float eye_pixels_for(float distance) { return float(640.0 * 6.5 / (std::tan(60.f * 3.14159265f / 360.f) * distance)); }

// The zeros at the end make the view frontal; the turned cases set the last value instead. The 150
// is the face length in pixels, which a frontal update uses for calibration.
ruler_view frontal(float eye_distance) { return {1280.f, 60.f, eye_distance, 150.f, 0.f, 0.f}; }

TEST(ruler, frontal_estimate_is_the_pinhole_distance_of_the_eyes)
{
    ruler_state state;
    auto first = state.update(frontal(100.f));
    ASSERT_TRUE(first);
    // 640 is half the image width and tan 30 belongs to half of the 60 degrees: 640 * 6.5 / (100 *
    // 0.57735) = 72.053.
    EXPECT_NEAR(*first, 72.053f, 1e-3f);
    EXPECT_NEAR(state.distance(), 72.053f, 1e-3f);
    // Repeating the same view leaves the smoothed distance where it is, but the face length moves
    // a second time: 10 to 9.875, then to 9.8125.
    state.update(frontal(100.f));
    EXPECT_NEAR(state.distance(), 72.053f, 1e-3f);
    // The face length is calibrated halfway towards 150 x 6.5 / 100.
    EXPECT_NEAR(state.face_length(), 0.25f * 10.f + 0.75f * 9.75f, 1e-4f);
}

TEST(ruler, estimates_are_smoothed_half_and_half_after_the_first)
{
    ruler_state state;
    // The first estimate must be taken whole. Blending it with the initial distance of 0 would
    // give 30 instead of 60, and the second step would not reach (60 + 80) / 2 = 70.
    state.update(frontal(eye_pixels_for(60.f)));
    EXPECT_NEAR(state.distance(), 60.f, 1e-3f);
    state.update(frontal(eye_pixels_for(80.f)));
    EXPECT_NEAR(state.distance(), 70.f, 1e-3f);
}

TEST(ruler, a_turned_face_uses_the_calibrated_face_length)
{
    ruler_state state;
    const ruler_view turned{1280.f, 60.f, 100.f, 150.f, 0.f, 0.3f};
    auto estimate = state.update(turned);
    ASSERT_TRUE(estimate);
    // The eye distance of 100 does not enter this result. The face length of 10 and its 150 pixels
    // replace it, with a factor of 0.97: about 71.68.
    EXPECT_NEAR(*estimate, 640.0 * 10.0 * 0.97 / (150.0 * std::tan(3.14159265 / 6)), 1e-3);
    // Compared exactly, because a turned view must not calibrate the face length at all.
    EXPECT_EQ(state.face_length(), 10.f);
}

TEST(ruler, a_zero_eye_distance_or_face_length_leaves_the_state_alone)
{
    ruler_state state;
    // The frontal view divides by the eye distance and the turned one by the face length, so each
    // call puts the zero in the divisor its own branch uses.
    EXPECT_FALSE(state.update(frontal(0.f)));
    EXPECT_FALSE(state.update({1280.f, 60.f, 100.f, 0.f, 0.f, 0.5f}));
    EXPECT_EQ(state.distance(), 0.f);
    EXPECT_EQ(state.face_length(), 10.f);
    // The rejected views must not count as the first estimate either. Otherwise this one would be
    // averaged with the initial 0 and come out near 36.
    auto next = state.update(frontal(100.f));
    ASSERT_TRUE(next);
    EXPECT_NEAR(state.distance(), 72.053f, 1e-3f);
}

TEST(ruler, feature_measures_the_first_face_and_keeps_its_distance_while_the_face_is_gone)
{
    zvl::features::eyes eyes;
    zvl::features::ruler ruler;
    // Eye centres 100 pixels apart in a 1280 x 720 image without a field of
    // view.
    points68 p = numbered_points();
    // Each eye's six points share one position, so the centres are exactly (600, 300) and (500,
    // 300), and the distance between them is 100.
    for (std::size_t k = 36; k < 48; ++k) {
        p[2 * k] = k < 42 ? 600.f : 500.f;
        p[2 * k + 1] = 300.f;
    }
    auto run = [&](std::vector<zvl::face_data> faces, std::optional<float> fov = {}) {
        auto frame = frame_with_faces(std::move(faces));
        frame->add_full_img(rgb_image(
            1280, 720, [](int, int) { return pixel{}; }, fov));
        // The eyes feature goes first so that its record is on the frame when the ruler runs.
        eyes.process(frame);
        ruler.process(frame);
        return value_of<zvl::ruler_event>(*frame);
    };
    // Without a field of view the result equals the one for 60 degrees, which fixes the default
    // angle.
    auto first = run({face_of(p)});
    ASSERT_TRUE(first);
    EXPECT_NEAR(*first, 72.053f, 1e-3f);
    // No distance is published for the face without landmarks, but the stored one survives. The
    // next result depends on it.
    EXPECT_FALSE(run({zvl::face_data{}}));
    // 90 degrees across the longer side (tan 45 = 1) estimates 41.6, which
    // is smoothed against the value kept over the faceless frame.
    auto wide = run({face_of(p)}, 90.f);
    ASSERT_TRUE(wide);
    EXPECT_NEAR(*wide, (72.053f + 41.6f) * 0.5f, 1e-2f);
}

} // namespace
