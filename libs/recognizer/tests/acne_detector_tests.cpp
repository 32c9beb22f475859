// Acne detector: the size parameters and the spot filters on a synthetic
// skin image with dark spots.

#include "face_analysis_fixtures.hpp"

#include <zvl/recognizer/internal/features/face/acne_detector.hpp>
#include <zvl/test_support/log_recorder.hpp>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <optional>

namespace {

using namespace face_fixtures;
using zvl::features::acne_parameters;
using zvl::features::acne_parameters_for;

constexpr int side = 400;

// The fourth expected number grows with the square of s: 12 at 60, 300 at 300 and 1200 at 600. The
// fifth goes from 20 to 80 in the same way, but at 60 the square law would give 0.8 and 5 is
// expected, which pins a lower bound.
TEST(acne_detector, parameters_scale_with_the_face_box)
{
    struct size_case {
        float s;
        acne_parameters expected;
    };
    const size_case cases[] = {
        {300.f, {37, 5, 7, 300, 20}},
        {60.f, {7, 3, 2, 12, 5}},
        {600.f, {75, 10, 13, 1200, 80}},
    };
    for (const auto& c : cases) {
        const auto p = acne_parameters_for(c.s);
        EXPECT_EQ(p, c.expected) << c.s << ": " << p.block_size << ' ' << p.open_size << ' ' << p.erode_size << ' '
                                 << p.max_area << ' ' << p.min_area;
    }
}

// What make_frame draws. The defaults describe a face that can be analysed, so a test changes only
// the field it is about; spots comes first so that it can be given alone in braces.
struct acne_scene {
    // Dark ellipses on a skin-coloured image: centre and half axes.
    std::vector<cv::RotatedRect> spots;
    // Skin everywhere except left of this column.
    int skin_from_x = 0;
    bool with_skin = true;
    // Where the nose-and-mouth points sit (their hull is a small pentagon).
    cv::Point2f nose{200.f, 260.f};
    std::size_t landmark_count = 68;
};

// A face whose landmark box is 300 x 300 pixels (50..350), in camera-image
// pixels: the result's transformation is the image's own.
std::shared_ptr<zvl::frame_data> make_frame(const acne_scene& scene)
{
    auto frame = std::make_shared<zvl::frame_data>();
    cv::Mat rgb(side, side, CV_8UC3, cv::Scalar(200, 160, 140));
    for (const auto& spot : scene.spots)
        cv::ellipse(rgb, spot, cv::Scalar(120, 80, 70), cv::FILLED);
    auto plane = zvl::make_color_plane(std::size_t(side) * side * 3);
    std::copy(rgb.data, rgb.data + std::size_t(side) * side * 3, plane.get());
    zvl::full_image_t image(
        zvl::bpc8_image_t(std::move(plane), zvl::interfaces::pixel_format::rgb, zvl::image_format(side, side)));
    frame->add_full_img(image);

    zvl::face_data face;
    face.detected = 1;
    face.landmarks.assign(2 * scene.landmark_count, 0.f);
    for (std::size_t k = 0; k < scene.landmark_count; ++k) {
        // The points take the four corners in turn: k = 0 to 3 gives (50, 50), (350, 50), (50,
        // 350) and (350, 350). Many points share each corner, so the box stays 300 wide when five
        // of them are moved below.
        face.landmarks[2 * k] = 50.f + float(k % 2) * 300.f;
        face.landmarks[2 * k + 1] = 50.f + float((k / 2) % 2) * 300.f;
    }
    const cv::Point2f offsets[] = {{-12, -6}, {12, -6}, {-16, 12}, {0, -14}, {16, 12}};
    for (std::size_t i = 0; i < 5; ++i) {
        const std::size_t k = zvl::features::acne_detector::exclusion_points[i];
        // A shortened landmark list may lack some of these points; they are skipped, not written
        // past its end.
        if (k < scene.landmark_count) {
            face.landmarks[2 * k] = scene.nose.x + offsets[i].x;
            face.landmarks[2 * k + 1] = scene.nose.y + offsets[i].y;
        }
    }
    auto result = zvl::make_event<zvl::zor_recognition_result>();
    result->faces = {face};
    result->basis_transform = image.basis_transform;
    frame->add_event(std::move(result));

    if (scene.with_skin) {
        std::vector<std::uint8_t> skin(std::size_t(side) * side, 0);
        // Columns left of skin_from_x keep the 0 they were filled with and so count as no skin.
        for (int y = 0; y < side; ++y)
            for (int x = scene.skin_from_x; x < side; ++x)
                skin[std::size_t(y) * side + std::size_t(x)] = 230;
        add_mask<468>(*frame, side, side, std::move(skin), image.basis_transform);
    }
    return frame;
}

// Runs the detector once on the frame. An empty optional means that no result was published, which
// the tests keep apart from a published result with no regions.
std::optional<std::vector<zvl::pixel_rect>> run(const std::shared_ptr<zvl::frame_data>& frame)
{
    zvl::features::acne_detector feature;
    feature.process(frame);
    const auto* e = frame->find_event<zvl::acne_regions_result>();
    if (!e)
        return std::nullopt;
    return e->regions;
}

std::optional<std::vector<zvl::pixel_rect>> run(const acne_scene& scene) { return run(make_frame(scene)); }

// The size is the full width and height, so the spot is 8 pixels across, covers x from about 96 to
// 104 and has an area of about 50.
const cv::RotatedRect round_spot({100.f, 120.f}, {8.f, 8.f}, 0.f);

TEST(acne_detector, a_round_dark_spot_on_skin_is_found)
{
    const auto regions = run(acne_scene{{round_spot}});
    ASSERT_TRUE(regions);
    ASSERT_EQ(regions->size(), 1u);
    const auto& r = regions->front();
    EXPECT_NEAR(r.x + r.width / 2.0, 100.0, 1.5);
    EXPECT_NEAR(r.y + r.height / 2.0, 120.0, 1.5);
    EXPECT_NEAR(r.width, 8, 2);
    EXPECT_NEAR(r.height, 8, 2);
}

// Each scene breaks one condition and keeps the others. The elongated spot has an area of about
// 151, between the limits of 20 and 300 for a 300-pixel box, so its shape must drop it; the
// 30-pixel one has about 707 and is too large.
TEST(acne_detector, spots_of_the_wrong_shape_or_place_are_dropped)
{
    acne_scene elongated{{cv::RotatedRect({100.f, 120.f}, {24.f, 8.f}, 0.f)}};
    acne_scene off_skin{{round_spot}};
    // Column 98 runs through the spot, so only its left part lies off the skin.
    off_skin.skin_from_x = 98;
    // With the nose at (200, 260) the pentagon spans x 184 to 216 and y 246 to 272, which encloses
    // this spot.
    acne_scene on_the_nose{{cv::RotatedRect({200.f, 262.f}, {8.f, 8.f}, 0.f)}};
    acne_scene too_big{{cv::RotatedRect({100.f, 120.f}, {30.f, 30.f}, 0.f)}};
    for (const auto* scene : {&elongated, &off_skin, &on_the_nose, &too_big}) {
        const auto regions = run(*scene);
        ASSERT_TRUE(regions) << "an empty list is still published";
        EXPECT_TRUE(regions->empty());
    }
    // The same nose spot with the nose elsewhere is found.
    on_the_nose.nose = {300.f, 300.f};
    // Finding the same spot now shows that the pentagon, and not its size or contrast, had it
    // dropped.
    const auto moved = run(on_the_nose);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->size(), 1u);
}

TEST(acne_detector, regions_already_in_the_frame_follow_the_new_ones_in_their_space)
{
    auto frame = make_frame(acne_scene{{round_spot}});
    auto earlier = zvl::make_event<zvl::acne_regions_result>();
    // Pixels at half the camera's scale.
    earlier->basis_transform = frame->get_event<zvl::full_image_t>().basis_transform >>
                               zvl::transformation(0.5f, 0.5f, 0.f, 0.f, zvl::transformation::deg_0, false, false);
    // One pixel here is two camera pixels, so this region must come back as x 20, y 40, width 8
    // and height 12. It is expected last, after the newly found spot.
    earlier->regions = {{10, 20, 4, 6}};
    frame->add_event(std::move(earlier));
    const auto regions = run(frame);
    ASSERT_TRUE(regions);
    ASSERT_EQ(regions->size(), 2u);
    EXPECT_EQ(regions->back().x, 20);
    EXPECT_EQ(regions->back().y, 40);
    EXPECT_EQ(regions->back().width, 8);
    EXPECT_EQ(regions->back().height, 12);
}

TEST(acne_detector, frames_without_skin_or_enough_landmarks_publish_nothing)
{
    // The recorder has to exist before the detector runs to catch its message.
    zvl::test::log_recorder records;
    acne_scene no_skin{{round_spot}};
    no_skin.with_skin = false;
    EXPECT_FALSE(run(no_skin));
    // Read before the second run, so the single record belongs to the missing skin mask.
    const auto info = records.with_tag("process_acne");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info.front().message, "acne processing skipped: no skin mask");

    // A short landmark list is not read past its end.
    acne_scene short_list{{round_spot}};
    // Skin is present here, so the missing landmarks alone must keep the result from being
    // published.
    short_list.landmark_count = 40;
    EXPECT_FALSE(run(short_list));
}

} // namespace
