// Teeth colour measurement and whitening on an injected camera image and
// teeth mask.

#include "face_analysis_fixtures.hpp"

#include <zvl/recognizer/internal/features/face/teeth_tone.hpp>
#include <zvl/test_support/log_recorder.hpp>
#include <zvl/types/full_image.hpp>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

using namespace face_fixtures;
using zvl::features::teeth_tone;

constexpr int width = 64, height = 48;
// Covers x 20 to 43 and y 20 to 27, as the far edges of a cv::Rect are exclusive: 192 pixels, of
// which the 8 in the notch are not masked.
const cv::Rect teeth_box(20, 20, 24, 8);
// Teeth-coloured but outside the mask: inside the mouth box, never whitened.
const cv::Rect notch(20, 20, 4, 2);
const std::array<std::uint8_t, 3> gums{150, 60, 60};

// The defaults describe a frame on which whitening runs in full. A test overrides just the field
// it is about.
struct teeth_frame {
    std::array<std::uint8_t, 3> teeth{200, 190, 150};
    // Empty: no parameters event at all.
    std::vector<zvl::interfaces::feature_parameter> parameters{{216.f, 129.f, 122.f, 0.f}};
    bool with_mask = true;
    bool with_face = true;
};

std::shared_ptr<zvl::frame_data> make_frame(const teeth_frame& f)
{
    auto frame = std::make_shared<zvl::frame_data>();
    auto pixels = zvl::make_color_plane(width * height * 3);
    std::vector<std::uint8_t> mask(width * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bool inside = teeth_box.contains({x, y});
            // The notch gets the teeth colour too while its mask stays 0. Only the mask can
            // therefore keep it from being whitened.
            std::copy_n((inside ? f.teeth : gums).data(), 3, pixels.get() + (y * width + x) * 3);
            mask[static_cast<std::size_t>(y * width + x)] = inside && !notch.contains({x, y}) ? 255 : 0;
        }
    add_camera_and_mask<455>(*frame, width, height, std::move(pixels), std::move(mask), f.with_mask);
    zvl::face_data face = face_with_points(neutral_points());
    face.latents[5] = 1.f;
    // Without a face an empty list is still added. That is a different case from a frame with no
    // faces event, which the missing-inputs test builds by hand.
    add_faces(*frame, f.with_face ? std::vector{face} : std::vector<zvl::face_data>{});
    if (!f.parameters.empty()) {
        zvl::feature_parameter_map map;
        map[zvl::interfaces::feature_id::teeth_tone] = f.parameters;
        frame->add_event(zvl::make_event<zvl::feature_parameters>(map));
    }
    return frame;
}

TEST(teeth_tone, whitening_changes_only_the_teeth_and_measures_their_colour)
{
    teeth_tone feature;
    auto frame = make_frame({});
    const zvl::full_image_t* before = frame->find_event<zvl::full_image_t>();
    const std::uint8_t* original = before->get_base_ptr();
    // Copied before processing, so that a write into the camera image itself would be noticed at
    // the end.
    std::vector<std::uint8_t> original_bytes(original, original + width * height * 3);
    feature.process(frame);

    const auto* colour = frame->find_event<zvl::teeth_color_data>();
    ASSERT_TRUE(colour);
    // All masked pixels have one colour, so the measurement must equal that of a single pixel.
    // OpenCV converts it here in 8 bits, with the channels scaled to bytes.
    cv::Mat teeth_rgb(1, 1, CV_8UC3, cv::Scalar(200, 190, 150)), teeth_lab;
    cv::cvtColor(teeth_rgb, teeth_lab, cv::COLOR_RGB2Lab);
    const auto expected = teeth_lab.at<cv::Vec3b>(0, 0);
    EXPECT_EQ(colour->color, (std::array<std::int32_t, 3>{expected[0], expected[1], expected[2]}));

    const zvl::full_image_t* after = frame->find_event<zvl::full_image_t>();
    // The whitened image is added as a further event and find_event now returns it. The changed
    // pointer is how the tests tell that recolouring took place.
    ASSERT_NE(after, before);
    ASSERT_EQ(after->get_width(), width);
    ASSERT_EQ(after->get_height(), height);
    EXPECT_EQ(std::get<zvl::bpc8_image_t>(after->image).get_pixel_format(), zvl::interfaces::pixel_format::rgb);
    const std::uint8_t* out = after->get_base_ptr();
    int whiter = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>((y * width + x) * 3);
            // Pixels outside the mask must match to the byte, which rules out even a rounding step
            // from a colour conversion there and back.
            if (!teeth_box.contains({x, y}) || notch.contains({x, y})) {
                ASSERT_TRUE(std::equal(out + i, out + i + 3, original_bytes.begin() + static_cast<long>(i)))
                    << x << "," << y;
            } else if (out[i + 2] > original_bytes[i + 2]) {
                ++whiter; // blue rises: less yellow
            }
        }
    // More than 96 of the 184 masked pixels have to gain blue, so a few may stay as they were.
    EXPECT_GT(whiter, teeth_box.area() / 2);
    // The camera image added first is untouched.
    EXPECT_TRUE(std::equal(original_bytes.begin(), original_bytes.end(), original));
}

TEST(teeth_tone, a_target_lightness_of_zero_only_measures)
{
    teeth_tone feature;
    // The first parameter is the target lightness. At 0 the colour is still published, but the
    // image event stays the same object.
    auto frame = make_frame({.parameters = {{0.f, 129.f, 122.f, 0.f}}});
    const zvl::full_image_t* before = frame->find_event<zvl::full_image_t>();
    feature.process(frame);
    EXPECT_TRUE(frame->find_event<zvl::teeth_color_data>());
    EXPECT_EQ(frame->find_event<zvl::full_image_t>(), before);
}

TEST(teeth_tone, black_teeth_are_measured_but_not_recoloured)
{
    teeth_tone feature;
    // Black has a measured lightness of 0, and a target divided by it has no finite value, so no
    // recoloured image is expected.
    auto frame = make_frame({.teeth = {0, 0, 0}});
    const zvl::full_image_t* before = frame->find_event<zvl::full_image_t>();
    feature.process(frame);
    const auto* colour = frame->find_event<zvl::teeth_color_data>();
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->color[0], 0);
    EXPECT_EQ(frame->find_event<zvl::full_image_t>(), before);
}

TEST(teeth_tone, missing_inputs_stop_quietly_and_a_missing_result_is_an_error)
{
    teeth_tone feature;
    // A missing mask or an empty face list is an ordinary situation: process() returns normally
    // and publishes no colour.
    for (const teeth_frame& f : {teeth_frame{.with_mask = false}, teeth_frame{.with_face = false}}) {
        auto frame = make_frame(f);
        feature.process(frame);
        EXPECT_FALSE(frame->find_event<zvl::teeth_color_data>());
    }
    // This frame has a mask and parameters but neither a camera image nor a faces event, and here
    // process() throws.
    auto no_result = std::make_shared<zvl::frame_data>();
    add_mask<455>(*no_result, 2, 2, {255, 255, 255, 255});
    // Parameters present: only the warning test may meet their absence.
    zvl::feature_parameter_map map;
    map[zvl::interfaces::feature_id::teeth_tone] = {{216.f, 129.f, 122.f, 0.f}};
    no_result->add_event(zvl::make_event<zvl::feature_parameters>(map));
    EXPECT_THROW(feature.process(no_result), std::runtime_error);
}

// The warning is given once per process, so this test depends on every other test in the binary
// supplying parameters. One that did not would use up the warning and leave the count here at 0.
TEST(teeth_tone, missing_parameters_warn_once_per_process_and_use_the_default_tone)
{
    // The recorder has to exist before the first process() call, or the only warning would be
    // lost.
    zvl::test::log_recorder log;
    teeth_tone feature;
    auto with_defaults = make_frame({.parameters = {}});
    feature.process(with_defaults);
    feature.process(make_frame({.parameters = {}}));
    const auto warnings = log.with_tag("teeth_tone");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].level, zvl::severity_level::warning);
    EXPECT_EQ(warnings[0].message, "`feature_parameters` is missing, using default `BL1` teeth tone.");

    // The default tone is the tone of the tests' parameter list.
    auto with_list = make_frame({});
    feature.process(with_list);
    const auto* a = with_defaults->find_event<zvl::full_image_t>();
    const auto* b = with_list->find_event<zvl::full_image_t>();
    // Equal bytes show that the default is the same tone as the list in teeth_frame. The refusal
    // test below builds on this.
    EXPECT_TRUE(std::equal(a->get_base_ptr(), a->get_base_ptr() + width * height * 3, b->get_base_ptr()));
}

// A value is cut towards zero to an int and then reduced to its low 8 bits: 216.9 gives 216, 300 =
// 256 + 44 gives 44, -1 gives 255 and -0.5 gives 0.
TEST(teeth_tone, target_values_keep_their_low_byte_and_values_no_int_holds_are_refused)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct byte_case {
        float value;
        std::optional<std::uint8_t> byte;
    };
    // The large values sit on both sides of the int range: 2147483520 is the greatest float below
    // 2^31 and ends in byte 128, while 2^31 itself no longer fits. At the low end -2^31 fits and
    // the next float below it does not.
    const byte_case cases[] = {
        {216.f, 216},       {216.9f, 216},       {300.f, 44},        {-1.f, 255},         {-0.5f, 0},
        {-2147483648.f, 0}, {2147483520.f, 128}, {2147483648.f, {}}, {-2147483904.f, {}}, {3e9f, {}},
        {nan, {}},          {inf, {}},           {-inf, {}},
    };
    for (const byte_case& c : cases)
        EXPECT_EQ(zvl::features::teeth_tone_byte(c.value), c.byte) << c.value;

    // A tone with such a value is refused whole: the default tone whitens.
    teeth_tone feature;
    // A valid list can stand for the default tone, since the two give the same image, and using it
    // avoids the missing-parameters warning.
    auto with_defaults = make_frame({});
    feature.process(with_defaults);
    const auto* expected = with_defaults->find_event<zvl::full_image_t>();
    // The unusable value takes each of the first three places in turn.
    for (const zvl::interfaces::feature_parameter p : {zvl::interfaces::feature_parameter{nan, 129.f, 122.f, 0.f},
                                                       zvl::interfaces::feature_parameter{216.f, 3e9f, 122.f, 0.f},
                                                       zvl::interfaces::feature_parameter{216.f, 129.f, -inf, 0.f}}) {
        SCOPED_TRACE(testing::Message() << p.x << " " << p.y << " " << p.z);
        auto frame = make_frame({.parameters = {p}});
        feature.process(frame);
        const auto* whitened = frame->find_event<zvl::full_image_t>();
        ASSERT_NE(whitened, nullptr);
        EXPECT_TRUE(std::equal(expected->get_base_ptr(), expected->get_base_ptr() + width * height * 3,
                               whitened->get_base_ptr()));
    }
}

TEST(teeth_tone, gain_brightens_by_the_ratio_and_darkens_by_its_root)
{
    // Here the ratio 100 / 200 = 0.5 is below 1, so its square root 0.7071 is used and darkening
    // is gentler. Above 1 the ratio counts as it is, and at 1 both rules agree.
    EXPECT_NEAR(zvl::features::teeth_gain(100.f, 200.f), 0.70710677f, 1e-6f);
    EXPECT_FLOAT_EQ(zvl::features::teeth_gain(200.f, 100.f), 2.f);
    EXPECT_FLOAT_EQ(zvl::features::teeth_gain(100.f, 100.f), 1.f);
}

TEST(teeth_tone, dark_cutoff_needs_spread_values)
{
    // Fifty equal values fall into one bin and leave no second point to draw a line through. The
    // cutoff is then 0, as it is for an empty list.
    const std::vector<float> one_bin(50, 180.f);
    EXPECT_EQ(zvl::features::teeth_dark_cutoff(one_bin), 0.f);
    EXPECT_EQ(zvl::features::teeth_dark_cutoff({}), 0.f);
    // 70 % at 100, 30 % at 200: the line through the two bins at 90 %.
    std::vector<float> spread(70, 100.f);
    spread.insert(spread.end(), 30, 200.f);
    // The cumulative share is 0.7 at 100 and 1.0 at 200. The 0.9 mark lies 0.2 / 0.3 of the way
    // between them, which gives about 166.67.
    EXPECT_NEAR(zvl::features::teeth_dark_cutoff(spread), 100.f + 0.2f / 0.3f * 100.f, 1e-3f);
}

TEST(teeth_tone, mask_improvement_weighs_by_brightness_and_keeps_uniform_teeth_whole)
{
    cv::Mat mask(4, 4, CV_32F, cv::Scalar(1.f));
    // The channels are 8-bit Lab, where 128 in the last two means no colour cast. With no
    // difference in brightness there is nothing to weigh, and the mask stays 1 everywhere.
    cv::Mat uniform(4, 4, CV_8UC3, cv::Scalar(200, 128, 128));
    cv::Mat same = zvl::features::teeth_mask_improvement(mask, uniform, {});
    EXPECT_EQ(cv::countNonZero(same != 1.f), 0);

    cv::Mat graded = uniform.clone();
    graded.at<cv::Vec3b>(0, 0)[0] = 100;          // darkest: the floor
    graded.at<cv::Vec3b>(3, 3) = {220, 200, 128}; // reddish: dropped, not brightest
    cv::Mat weighted = zvl::features::teeth_mask_improvement(mask, graded, {0.2f, 0.7f});
    EXPECT_FLOAT_EQ(weighted.at<float>(0, 0), 0.2f);
    // Lightness 200 gets the full weight although pixel (3, 3) has 220: that one is dropped for
    // its colour and does not set the top of the scale.
    EXPECT_FLOAT_EQ(weighted.at<float>(1, 1), 1.f);
    EXPECT_EQ(weighted.at<float>(3, 3), 0.f);

    // Too few clear teeth pixels: the mask comes back as it was.
    cv::Mat faint(4, 4, CV_32F, cv::Scalar(0.1f));
    // Counting the elements that differ and expecting 0 is an exact comparison of the whole
    // matrix, so even a slight rescaling of the faint mask would fail.
    EXPECT_EQ(cv::countNonZero(zvl::features::teeth_mask_improvement(faint, graded, {}) != faint), 0);
}

} // namespace
