// Pupillary distance from injected iris, eye-white and face-skin masks.

#include "face_analysis_fixtures.hpp"

#include <zvl/recognizer/internal/features/face/pupillary_distance.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

namespace {

using namespace face_fixtures;
using zvl::features::fit_circle;

constexpr int width = 200, height = 60;

struct eye_disk {
    float cx, cy, radius;
};

// A byte mask over the camera image, pixel for pixel, set where inside(x, y).
template <class Inside>
zvl::byte_mask image_mask(const zvl::transformation& basis, Inside inside)
{
    zvl::byte_mask m;
    m.width = width;
    m.height = height;
    m.mask.assign(std::size_t(width) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (inside(float(x), float(y)))
                m.mask[std::size_t(y) * width + std::size_t(x)] = 255;
    m.transformation = basis;
    return m;
}

float distance(float x, float y, const eye_disk& e) { return std::hypot(x - e.cx, y - e.cy); }

struct eye_frame {
    eye_disk left{40.f, 30.f, 10.f};
    eye_disk right{160.f, 30.f, 10.f};
    bool with_latents = true;
    bool with_iris = true;
    bool with_sclera = true;
    // Face skin over the left eye.
    bool skin_over_left = false;
};

// Iris masks are the disks; the eye-white masks everything from just inside
// the disk's edge outwards (within 25 pixels), so the two overlap on the
// iris boundary.
std::shared_ptr<zvl::frame_data> make_frame(const eye_frame& f)
{
    zvl::face_data face = face_with_points(neutral_points());
    if (!f.with_latents)
        face.latents.clear();
    auto frame = frame_with_faces({face});
    zvl::full_image_t image(zvl::bpc8_image_t(zvl::make_color_plane(width * height * 3),
                                              zvl::interfaces::pixel_format::rgb, zvl::image_format(width, height)));
    frame->add_full_img(image);
    const auto& basis = image.basis_transform;
    auto iris = [&](const eye_disk& e) {
        return image_mask(basis, [&](float x, float y) { return distance(x, y, e) <= e.radius + 0.3f; });
    };
    auto sclera = [&](const eye_disk& e) {
        return image_mask(basis, [&](float x, float y) {
            const float d = distance(x, y, e);
            return d >= e.radius - 0.3f && d < 25.f;
        });
    };
    if (f.with_iris) {
        auto e = zvl::make_event<zvl::eyes_iris_mask>();
        e->left = iris(f.left);
        e->right = iris(f.right);
        frame->add_event(std::move(e));
    }
    if (f.with_sclera) {
        auto e = zvl::make_event<zvl::eyes_corneosclera_mask>();
        e->left = sclera(f.left);
        e->right = sclera(f.right);
        frame->add_event(std::move(e));
    }
    if (f.skin_over_left)
        frame->add_event(zvl::make_event<zvl::face_skin_mask_event>(
            image_mask(basis, [&](float x, float y) { return distance(x, y, f.left) < 30.f; })));
    return frame;
}

std::optional<float> run(const eye_frame& f)
{
    zvl::features::pupillary_distance feature;
    auto frame = make_frame(f);
    feature.process(frame);
    const auto* e = frame->find_event<zvl::pupillary_distance_event>();
    return e ? std::optional<float>(e->value) : std::nullopt;
}

TEST(pupillary_distance, fit_circle_finds_the_circle_through_its_points)
{
    std::vector<cv::Point2f> ring;
    for (int k = 0; k < 36; ++k) {
        const double a = k * std::numbers::pi / 18.0;
        ring.emplace_back(float(10.0 + 5.0 * std::cos(a)), float(20.0 + 5.0 * std::sin(a)));
    }
    const auto c = fit_circle(ring);
    EXPECT_NEAR(c.radius, 5.f, 1e-4f);
    EXPECT_NEAR(c.x, 10.f, 1e-4f);
    EXPECT_NEAR(c.y, 20.f, 1e-4f);

    const auto none = fit_circle({});
    EXPECT_EQ(none.radius, -1.f);
    EXPECT_EQ(none.x, -1.f);
    const auto one = fit_circle({{3.f, 4.f}});
    EXPECT_EQ(one.radius, 0.f);
    EXPECT_EQ(one.x, 3.f);
    EXPECT_EQ(one.y, 4.f);
}

TEST(pupillary_distance, get_i_size_keeps_boundary_pixels_off_the_skin_and_gives_shared_ones_to_the_left_eye)
{
    auto mats = [] { return cv::Mat(cv::Mat::zeros(5, 10, CV_32F)); };
    cv::Mat skin = mats(), li = mats(), ri = mats(), ls = mats(), rs = mats();
    // Left: a 3 x 3 square at (1..3, 1..3); right: the same at
    // (6..8, 1..3). Pixel (2, 2) inside the left is covered by skin, and the
    // right square's top-left corner is also marked for the left eye.
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x)
            li.at<float>(y, x) = ls.at<float>(y, x) = 0.5f, ri.at<float>(y, x + 5) = rs.at<float>(y, x + 5) = 0.5f;
    skin.at<float>(2, 2) = 0.3f;
    li.at<float>(1, 6) = ls.at<float>(1, 6) = 1.f;
    // A left pixel whose eye-white mask is 0 is dropped.
    ls.at<float>(3, 3) = 0.f;
    const auto m = zvl::features::get_i_size(skin, li, ri, ls, rs);
    EXPECT_GT(m.radius_sum, 0.f);
    EXPECT_GT(m.centre_distance, 0.f);

    // Recompute what the point lists must be and compare with fit_circle.
    std::vector<cv::Point2f> left = {{1, 1}, {2, 1}, {3, 1}, {6, 1}, {1, 2}, {3, 2}, {1, 3}, {2, 3}};
    std::vector<cv::Point2f> right = {{7, 1}, {8, 1}, {6, 2}, {7, 2}, {8, 2}, {6, 3}, {7, 3}, {8, 3}};
    const auto a = fit_circle(left), b = fit_circle(right);
    EXPECT_FLOAT_EQ(m.radius_sum, a.radius + b.radius);
    EXPECT_FLOAT_EQ(m.centre_distance, std::hypot(a.x - b.x, a.y - b.y));
}

TEST(pupillary_distance, disks_of_radius_10_whose_centres_are_120_apart_give_72)
{
    const auto value = run({});
    ASSERT_TRUE(value);
    EXPECT_NEAR(*value, 72.f, 0.5f);
    // Eyes half as far apart, same irises: half the distance.
    eye_frame near;
    near.right.cx = 100.f;
    const auto closer = run(near);
    ASSERT_TRUE(closer);
    EXPECT_NEAR(*closer, *value / 2.f, 1e-3f);
}

TEST(pupillary_distance, frames_that_cannot_be_measured_publish_nothing)
{
    eye_frame no_latents;
    no_latents.with_latents = false;
    EXPECT_FALSE(run(no_latents));

    eye_frame empty_iris;
    empty_iris.left.radius = -5.f;
    EXPECT_FALSE(run(empty_iris));

    // Skin over the left eye leaves it without a circle: no distance rather
    // than a made-up one.
    eye_frame covered;
    covered.skin_over_left = true;
    EXPECT_FALSE(run(covered));
}

TEST(pupillary_distance, missing_eye_masks_are_reported_as_errors)
{
    for (bool iris : {false, true}) {
        eye_frame f;
        f.with_iris = iris;
        f.with_sclera = false;
        try {
            run(f);
            ADD_FAILURE() << "no error without the eye masks";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "At libs/recognizer/zvl/recognizer/internal/features/face/eyes/pupillary_distance:206. "
                      "There is no result in fd to process");
        }
    }
}

} // namespace
