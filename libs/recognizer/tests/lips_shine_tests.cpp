// The lips shine band and brightness from an injected lips mask and camera
// image.

#include "face_analysis_fixtures.hpp"

#include <zvl/recognizer/internal/features/face/lips_shine.hpp>
#include <zvl/types/full_image.hpp>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace {

using namespace face_fixtures;
using zvl::features::lips_shine;

constexpr int width = 40, height = 24;
constexpr float factor = 0.004509804f;

struct shine_frame {
    // Lips pixels left of the middle have the first grey, the others the
    // second.
    std::uint8_t left_grey = 40, right_grey = 200;
    bool open_mouth = false;
    bool empty_mask = false;
    bool with_image = true;
    cv::Size mask_size{width, height};
};

cv::Mat lips_mask(const shine_frame& f)
{
    cv::Mat mask = cv::Mat::zeros(f.mask_size, CV_8UC1);
    if (f.empty_mask)
        return mask;
    const cv::Point centre(f.mask_size.width / 2, f.mask_size.height / 2);
    cv::ellipse(mask, centre, {f.mask_size.width * 7 / 20, std::max(1, f.mask_size.height / 4)}, 0, 0, 360,
                cv::Scalar(255), cv::FILLED);
    if (f.open_mouth)
        cv::ellipse(mask, centre, {f.mask_size.width / 5, 2}, 0, 0, 360, cv::Scalar(0), cv::FILLED);
    return mask;
}

std::shared_ptr<zvl::frame_data> make_frame(const shine_frame& f)
{
    auto frame = std::make_shared<zvl::frame_data>();
    auto pixels = zvl::make_color_plane(width * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::fill_n(pixels.get() + (y * width + x) * 3, 3, x < width / 2 ? f.left_grey : f.right_grey);
    zvl::full_image_t image(
        zvl::bpc8_image_t(std::move(pixels), zvl::interfaces::pixel_format::rgb, zvl::image_format(width, height)));
    // The mask covers the image pixel for pixel (scaled when smaller).
    const zvl::transformation to_mask =
        image.basis_transform >> zvl::transformation(static_cast<float>(f.mask_size.width) / width,
                                                     static_cast<float>(f.mask_size.height) / height, 0.f, 0.f,
                                                     zvl::transformation::deg_0, false, false);
    if (f.with_image)
        frame->add_full_img(image);
    const cv::Mat mask = lips_mask(f);
    zvl::byte_mask m;
    m.width = static_cast<std::uint32_t>(mask.cols);
    m.height = static_cast<std::uint32_t>(mask.rows);
    m.aux_value = 7;
    m.aux_flag = true;
    m.mask.assign(mask.data, mask.data + mask.total());
    m.transformation = to_mask;
    frame->add_event(zvl::make_event<zvl::lips_mask_event>(std::move(m)));
    return frame;
}

// The published event, keeping its frame alive.
std::shared_ptr<const zvl::lips_shine_mask> run(lips_shine& feature, const std::shared_ptr<zvl::frame_data>& frame)
{
    feature.process(frame);
    return {frame, frame->find_event<zvl::lips_shine_mask>()};
}

int count_at(const zvl::lips_shine_mask& e, std::uint8_t value)
{
    return static_cast<int>(std::count(e.mask.begin(), e.mask.end(), value));
}

TEST(lips_shine, a_closed_mouth_fills_the_inset_lips_at_four_times_the_size)
{
    lips_shine feature;
    auto frame = make_frame({});
    const auto e = run(feature, frame);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->width, 4u * width);
    ASSERT_EQ(e->height, 4u * height);
    ASSERT_EQ(e->mask.size(), 16u * width * height);
    EXPECT_EQ(e->aux_value, 7u);
    EXPECT_TRUE(e->aux_flag);
    EXPECT_EQ(count_at(*e, 0) + count_at(*e, 255), static_cast<int>(e->mask.size()));

    // The band lies inside the lips, four times up, and covers most of them.
    const cv::Mat lips = lips_mask({});
    cv::Mat lips_x4;
    cv::resize(lips, lips_x4, {4 * width, 4 * height}, 0, 0, cv::INTER_NEAREST);
    cv::Mat band(4 * height, 4 * width, CV_8UC1, const_cast<std::uint8_t*>(e->mask.data()));
    EXPECT_EQ(cv::countNonZero(band & ~lips_x4), 0);
    EXPECT_GT(cv::countNonZero(band), cv::countNonZero(lips_x4) / 2);
    // The mouth line through the middle is cleared: one row near the centre.
    int cleared = 0;
    for (int row = 2 * height - 3; row <= 2 * height + 3; ++row)
        cleared += band.at<std::uint8_t>(row, 2 * width) == 0 ? 1 : 0;
    EXPECT_EQ(cleared, 1);

    // The event's transformation reaches its own, fourfold pixels.
    const auto* lips_event = frame->find_event<zvl::lips_mask_event>();
    const zvl::point2d p = lips_event->transformation * zvl::point2d{3.f, -2.f};
    const zvl::point2d q = e->transformation * zvl::point2d{3.f, -2.f};
    EXPECT_FLOAT_EQ(q.x, 4.f * p.x);
    EXPECT_FLOAT_EQ(q.y, 4.f * p.y);
}

TEST(lips_shine, an_open_mouth_leaves_the_opening_empty)
{
    lips_shine feature;
    const auto e = run(feature, make_frame({.open_mouth = true}));
    ASSERT_TRUE(e);
    cv::Mat band(4 * height, 4 * width, CV_8UC1, const_cast<std::uint8_t*>(e->mask.data()));
    for (int dx = -20; dx <= 20; dx += 4)
        EXPECT_EQ(band.at<std::uint8_t>(2 * height, 2 * width + dx), 0) << dx;
    // The lips above and below the opening carry the band.
    EXPECT_EQ(band.at<std::uint8_t>(2 * height - 14, 2 * width), 255);
    EXPECT_EQ(band.at<std::uint8_t>(2 * height + 14, 2 * width), 255);
}

TEST(lips_shine, levels_average_the_last_two_measured_frames)
{
    lips_shine feature;
    const auto first = run(feature, make_frame({}));
    ASSERT_TRUE(first);
    EXPECT_FLOAT_EQ(first->brightness_range[0], 40.f * factor);
    EXPECT_FLOAT_EQ(first->brightness_range[1], 200.f * factor);

    // Nothing outlined: zeros, and the history stays as it was.
    auto blank = make_frame({.empty_mask = true});
    const auto empty = run(feature, blank);
    ASSERT_TRUE(empty);
    EXPECT_EQ(count_at(*empty, 0), static_cast<int>(empty->mask.size()));
    EXPECT_EQ(empty->brightness_range, (std::array<float, 2>{0.f, 0.f}));

    const auto second = run(feature, make_frame({.left_grey = 60, .right_grey = 220}));
    ASSERT_TRUE(second);
    EXPECT_FLOAT_EQ(second->brightness_range[0], 50.f * factor);
    EXPECT_FLOAT_EQ(second->brightness_range[1], 210.f * factor);

    // Only two frames count.
    const auto third = run(feature, make_frame({.left_grey = 80, .right_grey = 240}));
    EXPECT_FLOAT_EQ(third->brightness_range[0], 70.f * factor);
    EXPECT_FLOAT_EQ(third->brightness_range[1], 230.f * factor);
}

TEST(lips_shine, a_mask_too_small_to_measure_records_zeros)
{
    lips_shine feature;
    const auto tiny = run(feature, make_frame({.mask_size = {20, 6}}));
    ASSERT_TRUE(tiny);
    ASSERT_GT(count_at(*tiny, 255), 0);
    EXPECT_EQ(tiny->brightness_range, (std::array<float, 2>{0.f, 0.f}));
    const auto next = run(feature, make_frame({}));
    EXPECT_FLOAT_EQ(next->brightness_range[0], 20.f * factor);
    EXPECT_FLOAT_EQ(next->brightness_range[1], 100.f * factor);
}

TEST(lips_shine, frames_without_mask_or_image_get_nothing)
{
    lips_shine feature;
    auto no_image = make_frame({.with_image = false});
    EXPECT_FALSE(run(feature, no_image));
    auto no_mask = std::make_shared<zvl::frame_data>();
    no_mask->add_full_img(*make_frame({})->find_event<zvl::full_image_t>());
    EXPECT_FALSE(run(feature, no_mask));
    // A mask with fewer bytes than it claims is not read.
    auto short_mask = make_frame({});
    short_mask->find_event<zvl::lips_mask_event>()->mask.resize(10);
    EXPECT_FALSE(run(feature, short_mask));
}

TEST(lips_shine, brightness_reads_mapped_pixels_and_mirrors_by_orientation)
{
    // A 6 x 10 image, stored with a 90 degree turn and mirrored; pixel
    // values are their own row index times 20 plus the column.
    const int w = 6, h = 10;
    auto pixels = zvl::make_color_plane(w * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::fill_n(pixels.get() + (y * w + x) * 4, 4, static_cast<std::uint8_t>(20 * y + x));
    zvl::full_image_t image(zvl::bpc8_image_t(std::move(pixels), zvl::interfaces::pixel_format::argb,
                                              zvl::image_format(w, h, zvl::camera_orientation::deg_90, true)));
    // One lips pixel at (3, 3) of a 7 x 7 mask, mapped onto stored (1, 2).
    cv::Mat lips = cv::Mat::zeros(7, 7, CV_8UC1);
    lips.at<std::uint8_t>(3, 3) = 1;
    const zvl::transformation to_image(1.f, 1.f, -2.f, -1.f, zvl::transformation::deg_0, false, false);
    const auto [lo, hi] = zvl::features::lips_brightness(lips, image, to_image);
    // The row is mirrored: stored (1, 10 - 1 - 2).
    EXPECT_EQ(lo, 20 * 7 + 1);
    EXPECT_EQ(hi, 20 * 7 + 1);
    // Mapped outside the image: nothing measured.
    const zvl::transformation away(1.f, 1.f, 50.f, 0.f, zvl::transformation::deg_0, false, false);
    EXPECT_EQ(zvl::features::lips_brightness(lips, image, away), (std::pair<std::uint8_t, std::uint8_t>{0, 0}));
}

} // namespace
