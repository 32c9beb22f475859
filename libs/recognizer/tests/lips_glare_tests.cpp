// The lips glare mask and brightness from an injected camera image, lips
// mask and mouth landmarks.

#include "face_analysis_fixtures.hpp"

#include <zvl/recognizer/internal/features/face/lips_glare.hpp>
#include <zvl/types/full_image.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace face_fixtures;
using zvl::features::glare_shape;
using zvl::features::glare_value;
using zvl::features::lips_glare;

constexpr int width = 96, height = 80;

// The defaults describe a frame that gets a mask published; a test names just the fields it
// changes. The mouth span surrounds the lips that make_frame paints at x 35 to 54, y 36 to 43.
struct glare_frame {
    // Mouth landmarks span [left, right] x [top, bottom].
    float left = 30.f, right = 60.f, top = 35.f, bottom = 45.f;
    std::uint8_t lips_brightness = 180;
    bool with_mask = true;
    std::vector<zvl::interfaces::feature_parameter> parameters{};
};

std::shared_ptr<zvl::frame_data> make_frame(const glare_frame& f)
{
    auto frame = std::make_shared<zvl::frame_data>();
    auto pixels = zvl::make_color_plane(width * height * 3);
    std::vector<std::uint8_t> mask(width * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bool lips = x >= 35 && x < 55 && y >= 36 && y < 44;
            std::fill_n(pixels.get() + (y * width + x) * 3, 3, lips ? f.lips_brightness : std::uint8_t{40});
            mask[static_cast<std::size_t>(y * width + x)] = lips ? 255 : 0;
        }
    add_camera_and_mask<454>(*frame, width, height, std::move(pixels), std::move(mask), f.with_mask);
    zvl::face_data face = face_with_points(neutral_points());
    // Points 0 to 47 stay at (0, 0), so a mouth box that took them in would stretch to the image
    // corner.
    face.landmarks.assign(136, 0.f);
    for (std::size_t k = 48; k < 68; ++k) {
        // Odd k goes left and even k right, multiples of 3 go to the bottom and the rest to the
        // top, so the four sides of the span are reached: 48 is bottom right, 49 top left.
        face.landmarks[2 * k] = k % 2 ? f.left : f.right;
        face.landmarks[2 * k + 1] = k % 3 ? f.top : f.bottom;
    }
    add_faces(*frame, {face});
    if (!f.parameters.empty()) {
        zvl::feature_parameter_map map;
        map[zvl::interfaces::feature_id::lips_glare] = f.parameters;
        frame->add_event(zvl::make_event<zvl::feature_parameters>(map));
    }
    return frame;
}

// The feature keeps its smoothed maximum between calls, so passing the same one twice tests a
// sequence and a new one tests a first frame. Keep the returned frame while pointers to its events
// are in use.
std::shared_ptr<zvl::frame_data> run(lips_glare& feature, const glare_frame& f)
{
    auto frame = make_frame(f);
    feature.process(frame);
    return frame;
}

TEST(lips_glare, glare_value_follows_the_sigmoid_and_never_divides_by_zero)
{
    struct value_case {
        float v;
        std::uint8_t m;
        int max;
        glare_shape shape;
        std::uint8_t expected;
    };
    // x is v / max, and a shape is midpoint, steepness, exponent. At x = 1 the default gives s = 1
    // / (1 + e^-2.5) = 0.924, whose root times 255 is 245. At the midpoint s is 0.5, and exponent
    // 1 makes 127.5, rounded to 128. NaN and results above 255 must be dealt with before the cast,
    // since converting a float that does not fit a byte is undefined.
    const value_case cases[] = {
        {200.f, 255, 200, {}, 245}, // x = 1: s = 0.924, y = 0.961
        {200.f, 0, 200, {}, 0},     // outside the lips
        {0.f, 200, 0, {}, 0},       // no maximum, dark pixel
        {10.f, 200, 0, {}, 200},    // no maximum, lit pixel: its mask byte
        {95.f, 255, 100, {}, 180},  // at the midpoint: sqrt(0.5) * 255
        {95.f, 255, 100, {0.95f, 0.5f, 1.f}, 128},
        {50.f, 255, 100, {}, 0},
        // Shapes a script may set. The sigmoid underflows to 0 far below
        // the midpoint: s^0 is still 1, and s^-1 is held at 255.
        {0.f, 255, 200, {0.95f, 50.f, 0.f}, 255},
        {0.f, 255, 200, {0.95f, 50.f, 0.5f}, 0},
        {0.f, 200, 200, {0.95f, 50.f, -1.f}, 255},
        {100.f, 200, 200, {0.95f, 0.5f, -2.f}, 255},
        // A negative exponent lifts y above 1: 0.924^-1 * 255 is held at 255.
        {200.f, 255, 200, {0.95f, 0.5f, -1.f}, 255},
        {200.f, 255, 200, {std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f}, 0},
        {200.f, 255, 200, {0.95f, std::numeric_limits<float>::infinity(), 0.5f}, 255},
    };
    for (const auto& c : cases)
        EXPECT_EQ(glare_value(c.v, c.m, c.max, c.shape), c.expected) << c.v << " " << int(c.m) << " " << c.max;
}

TEST(lips_glare, the_maximum_moves_a_truncated_tenth_of_the_way)
{
    // The new value is truncated, not the step: 100 + 0.5 becomes 100, but 100 - 0.5 becomes 99.
    // So a brightness less than 10 above the old maximum does not lift it, while one just 1 below
    // lowers it. A previous value of -1 stands for none yet, and the new one is taken whole.
    EXPECT_EQ(zvl::features::smooth_max_brightness(105, 100), 100);
    EXPECT_EQ(zvl::features::smooth_max_brightness(95, 100), 99);
    EXPECT_EQ(zvl::features::smooth_max_brightness(120, 100), 102);
    EXPECT_EQ(zvl::features::smooth_max_brightness(37, -1), 37);
    EXPECT_EQ(zvl::features::smooth_max_brightness(0, 0), 0);
}

TEST(lips_glare, publishes_the_mask_inside_the_mouth_box_and_the_smoothed_maximum)
{
    lips_glare feature;
    auto frame = run(feature, {});
    const auto* mask = frame->find_event<zvl::lips_glare_mask_event>();
    const auto* brightness = frame->find_event<zvl::lips_glare_max_brightness_event>();
    ASSERT_TRUE(mask && brightness);
    EXPECT_EQ(brightness->value, 180.f);
    ASSERT_EQ(mask->width, std::uint32_t(width));
    ASSERT_EQ(mask->height, std::uint32_t(height));
    EXPECT_EQ(mask->transformation, frame->find_event<zvl::full_image_t>()->basis_transform);
    // The inner lips are at the maximum; everything off the lips is 0.
    EXPECT_EQ(mask->mask[40 * width + 45], 245);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (!(x >= 35 && x < 55 && y >= 36 && y < 44)) {
                ASSERT_EQ(mask->mask[static_cast<std::size_t>(y * width + x)], 0) << x << "," << y;
            }
        }

    // Darker lips the next frame: the maximum comes down by a tenth.
    auto darker = run(feature, {.lips_brightness = 100});
    EXPECT_EQ(darker->find_event<zvl::lips_glare_max_brightness_event>()->value, 172.f);
    feature.clean();
    // After clean the old maximum is forgotten and 100 is taken as on a first frame; carried on
    // from 172 it would have been 164.
    EXPECT_EQ(run(feature, {.lips_brightness = 100})->find_event<zvl::lips_glare_max_brightness_event>()->value, 100.f);
}

TEST(lips_glare, parameters_reshape_the_sigmoid)
{
    lips_glare feature;
    // Midpoint 2: even the brightest lips stay nearly dark.
    auto frame = run(feature, {.parameters = {{2.f, 0.5f, 0.5f, 0.f}}});
    EXPECT_EQ(frame->find_event<zvl::lips_glare_mask_event>()->mask[40 * width + 45], 0);

    // Values that are no number leave the default shape.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Each pass spoils one of midpoint, steepness and exponent. glare_value itself would give 0
    // for the NaN midpoint and 255 for the infinite steepness, so 245 shows that the feature turns
    // such values away before using them.
    for (const zvl::interfaces::feature_parameter p : {zvl::interfaces::feature_parameter{nan, 0.5f, 0.5f, 0.f},
                                                       zvl::interfaces::feature_parameter{0.95f, inf, 0.5f, 0.f},
                                                       zvl::interfaces::feature_parameter{0.95f, 0.5f, -inf, 0.f}}) {
        SCOPED_TRACE(testing::Message() << p.x << " " << p.y << " " << p.z);
        lips_glare fresh;
        EXPECT_EQ(run(fresh, {.parameters = {p}})->find_event<zvl::lips_glare_mask_event>()->mask[40 * width + 45],
                  245);
    }
}

TEST(lips_glare, mouth_boxes_at_or_past_the_border_and_missing_inputs_publish_nothing)
{
    struct box_case {
        const char* name;
        glare_frame frame;
        bool published;
    };
    // The box reaches 20 pixels past the landmarks: left 19.5 gives -0.5, which truncates to 0,
    // while 18.9 gives -1.1 and so -1. The far side counts one more: 75 + 20 + 1 = 96 equals the
    // width and is refused, while 74 gives 95 and passes. The bottom works alike, with 59 + 21 =
    // 80.
    const box_case cases[] = {
        {"box at x = 0", {.left = 20.f}, true},
        {"left edge -0.5 truncates to 0", {.left = 19.5f}, true},
        {"left edge below -1", {.left = 18.9f}, false},
        {"right edge reaches the width", {.right = float(width) - 21.f}, false},
        {"right edge one inside", {.right = float(width) - 22.f}, true},
        {"bottom edge reaches the height", {.bottom = float(height) - 21.f}, false},
        {"no lips mask", {.with_mask = false}, false},
    };
    for (const auto& c : cases) {
        lips_glare feature;
        auto frame = run(feature, c.frame);
        EXPECT_EQ(frame->find_event<zvl::lips_glare_mask_event>() != nullptr, c.published) << c.name;
        EXPECT_EQ(frame->find_event<zvl::lips_glare_max_brightness_event>() != nullptr, c.published) << c.name;
    }
    lips_glare feature;
    auto no_faces = make_frame({});
    // make_frame adds the face result in each case, so the pointer is used unchecked. Camera image
    // and mask stay in place, which leaves the empty face list as the reason for no output.
    no_faces->find_event<zvl::zor_recognition_result>()->faces.clear();
    feature.process(no_faces);
    EXPECT_FALSE(no_faces->find_event<zvl::lips_glare_mask_event>());
}

} // namespace
