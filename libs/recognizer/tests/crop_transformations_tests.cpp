// Crops around faces: the roll rotation, the landmark crop's fixed places,
// the crop rectangle around chosen points and the transformation onto a
// network input.

#include "nn_test_support.hpp"

#include <zvl/recognizer/internal/nn/helpers/crop_transformations.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace nn = zvl::nn;
using zvl::point2d;
using zvl::transformation;
using pf = zvl::interfaces::pixel_format;

// Margins are divisors of the box size: 4 adds a quarter on a side, and this value adds less than
// a millionth of a pixel to a box of some hundred pixels.
constexpr float no_margin = 1e9f; // a divisor that adds nothing

// The source point goes into the failure message, because many checks share this helper and the
// line number alone would not tell them apart.
void expect_point(const transformation& t, point2d p, point2d want, float tolerance = 1e-3f)
{
    const point2d got = t * p;
    EXPECT_NEAR(got.x, want.x, tolerance) << "from (" << p.x << ", " << p.y << ")";
    EXPECT_NEAR(got.y, want.y, tolerance) << "from (" << p.x << ", " << p.y << ")";
}

TEST(crop_transformations, rotations_turn_about_their_centre)
{
    // An angle of 0 has to give exactly the identity, without rounding left over from the shift to
    // the centre and back.
    EXPECT_EQ(nn::make_rotation_transformation(0.f, 50.f, 50.f), transformation());
    const transformation quarter = nn::make_rotation_transformation(90.f, 50.f, 50.f);
    // A point to the right of the centre moves above it, since y points down in the image.
    // Positive angles therefore turn counter-clockwise on screen.
    expect_point(quarter, {100.f, 50.f}, {50.f, 0.f});
    expect_point(quarter, {50.f, 50.f}, {50.f, 50.f});
}

TEST(crop_transformations, the_landmark_crop_pins_four_landmarks_to_places_scaled_by_the_shorter_side)
{
    zvl::zor_recognition_result result;
    result.faces.resize(1);
    std::vector<float>& lm = result.faces[0].landmarks;
    // The other 64 landmarks stay at (0, 0), so a result that depended on them would miss the four
    // places.
    lm.assign(136, 0.f);
    const int numbers[4] = {36, 45, 48, 54};
    const point2d source[4] = {{300.f, 200.f}, {420.f, 205.f}, {320.f, 330.f}, {400.f, 335.f}};
    for (int i = 0; i < 4; ++i) {
        lm[std::size_t(2 * numbers[i])] = source[i].x;
        lm[std::size_t(2 * numbers[i] + 1)] = source[i].y;
    }
    // The places are given on a grid of 664 units. The four pairs cannot be met by an affine
    // transformation: one fitted to the first three would take the last to about (409, 242) and
    // not to (405, 263). The result has to be a projective one.
    const float places[4][2] = {{252.f, 424.f}, {251.f, 224.f}, {408.f, 375.f}, {405.f, 263.f}};
    for (auto [w, h] : {std::pair{256u, 256u}, std::pair{1280u, 720u}}) {
        SCOPED_TRACE(::testing::Message() << w << " x " << h);
        // The shorter side sets the scale, so 1280 x 720 uses 720 / 664 = 1.084 for both axes and
        // does not stretch the face to the wider side.
        const float k = float(std::min(w, h)) / 664.f;
        const transformation t = nn::make_landmark_crop_transformation(result, w, h);
        for (int i = 0; i < 4; ++i)
            expect_point(t, source[i], {places[i][0] * k, places[i][1] * k}, 0.01f);
    }
    // The same rule in plain numbers: 252 * 256 / 664 = 97.16 and 424 * 256 / 664 = 163.47.
    expect_point(nn::make_landmark_crop_transformation(result, 256, 256), source[0], {97.16f, 163.47f}, 0.01f);

    result.faces[0].landmarks.clear();
    EXPECT_THROW(nn::make_landmark_crop_transformation(result, 256, 256), std::invalid_argument);
}

TEST(face_crop_corners, the_box_grows_by_its_margins_and_then_to_the_aspect)
{
    struct corners_case {
        const char* name;
        std::vector<float> points;
        nn::crop_margins margins;
        // An empty list stands for all points, as most of the cases below use it.
        std::vector<std::int32_t> indices;
        float roll;
        float aspect;
        // Four x, y pairs in the order top left, bottom left, bottom right, top right.
        nn::crop_corners expected;
    };
    const nn::crop_margins none = {no_margin, no_margin, no_margin, no_margin};
    // The second case widens a 10 pixel box to 100 about its centre at x = 15, which gives -35 to
    // 65, so corners may lie outside the image. The third spans 1.3 - 5 = -3.7 to 6.3 and becomes
    // -3 to 6. Rounding down would give -4.
    const std::vector<corners_case> cases = {
        {"a 40 x 20 box grows by a quarter on each side to 60 x 30",
         {100, 100, 140, 120},
         {4, 4, 4, 4},
         {},
         0.f,
         2.f,
         {90, 95, 90, 125, 150, 125, 150, 95}},
        {"a square input around a tall box is as tall as the box",
         {10, 0, 20, 100},
         none,
         {},
         0.f,
         1.f,
         {-35, 0, -35, 100, 65, 100, 65, 0}},
        {"corners are truncated toward zero", {0.3f, 0, 2.3f, 10}, none, {}, 0.f, 1.f, {-3, 0, -3, 10, 6, 10, 6, 0}},
        {"only the listed points count",
         {100, 100, 140, 120, 500, 400},
         {4, 4, 4, 4},
         {0, 1},
         0.f,
         2.f,
         {90, 95, 90, 125, 150, 125, 150, 95}},
        {"the roll turns the points about the image centre first",
         {100, 50, 100, 150},
         none,
         {},
         90.f,
         1.f,
         {50, 50, 50, 150, 150, 150, 150, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const nn::crop_corners got =
            nn::face_crop_corners(c.points, 200.f, 200.f, c.margins, c.indices, c.roll, c.aspect);
        for (std::size_t i = 0; i < 8; ++i)
            EXPECT_NEAR(got[i], c.expected[i], 1e-3f) << "value " << i;
    }
    // Two points allow the indices 0 and 1. An index past the end is reported by an exception and
    // is not skipped.
    EXPECT_THROW(nn::face_crop_corners({1, 2, 3, 4}, 10.f, 10.f, none, {2}, 0.f, 1.f), std::out_of_range);
}

TEST(face_crop_transformation, the_face_lands_in_the_middle_of_the_input_upright_and_mirrored_on_request)
{
    const zvl::full_image_t image = nn_test::uniform_bpc8(640, 480, pf::rgba, {1, 2, 3, 4});
    const nn::crop_margins margins = {4, 4, 4, 4};
    const point2d centre = {300.f, 220.f};
    for (float roll : {0.f, 30.f, -45.f}) {
        // The points are turned by the negative roll, so that the crop, which is given the
        // positive roll, has to undo it. The turn is about (320, 240), the centre of the 640 x 480
        // image.
        SCOPED_TRACE(roll);
        // A face whose eye line is turned by the roll about the image centre.
        const transformation turn = nn::make_rotation_transformation(-roll, 320.f, 240.f);
        std::vector<float> points;
        for (point2d p : {point2d{270.f, 190.f}, point2d{330.f, 190.f}, point2d{300.f, 250.f}}) {
            const point2d q = turn * p;
            points.insert(points.end(), {q.x, q.y});
        }
        const point2d face_centre = turn * centre;
        const transformation t = nn::make_face_crop_transformation(image, points, 64, 64, margins, roll, {}, false);
        const transformation mirrored =
            nn::make_face_crop_transformation(image, points, 64, 64, margins, roll, {}, true);
        // The centre of the points' box lands in the middle of the 64 x 64 input. The tolerance is
        // wide because the crop corners are cut to whole pixels.
        expect_point(t, face_centre, {32.f, 32.f}, 1.5f);
        // The two eyes lie level in the crop.
        EXPECT_NEAR((t * point2d{points[0], points[1]}).y, (t * point2d{points[2], points[3]}).y, 0.01f);
        for (point2d p : {point2d{points[0], points[1]}, point2d{points[4], points[5]}}) {
            const point2d a = t * p, b = mirrored * p;
            // Mirroring happens inside the input, x to 64 - x, and leaves y alone, so both
            // transformations cover the same part of the image.
            EXPECT_NEAR(b.x, 64.f - a.x, 0.01f);
            EXPECT_NEAR(b.y, a.y, 0.01f);
        }
    }
}

} // namespace
