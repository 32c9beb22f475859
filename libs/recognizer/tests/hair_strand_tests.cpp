// The hair strand map from a hair mask and the camera image: its frame and
// size, the ranks it holds, and the frames that publish nothing.

#include "nn_test_support.hpp"

#include <zvl/recognizer/internal/features/segmentation/hair_strand.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>

#include <set>

namespace {

using zvl::frame_data;
using pf = zvl::interfaces::pixel_format;

constexpr int side = 1000;

// A textured camera image (random grey levels, fixed seed) so that the
// horizontal derivatives spread over all clusters.
zvl::full_image_t textured_image(bool yuv)
{
    cv::Mat grey(side, side, CV_8UC1);
    cv::RNG rng(7);
    rng.fill(grey, cv::RNG::UNIFORM, 0, 256);
    if (yuv) {
        auto image = nn_test::uniform_nv12(side, side, 0, 128, 128);
        std::memcpy(image.get_base_ptr_of_plane(0), grey.data, std::size_t(side) * side);
        return image;
    }
    auto image = nn_test::uniform_bpc8(side, side, pf::rgb, {0, 0, 0});
    cv::Mat rgb(side, side, CV_8UC3, image.get_base_ptr());
    cv::cvtColor(grey, rgb, cv::COLOR_GRAY2RGB);
    return image;
}

// A hair mask at camera resolution over the image's basis.
void add_hair_mask(frame_data& frame, const zvl::full_image_t& image, const cv::Mat& mask)
{
    auto event = zvl::make_event<zvl::hair_mask_event>();
    event->width = std::uint32_t(mask.cols);
    event->height = std::uint32_t(mask.rows);
    event->mask.assign(mask.datastart, mask.dataend);
    event->transformation = image.basis_transform;
    frame.add_event(std::move(event));
}

const zvl::hair_strand_mask_event* run(zvl::features::hair_strand& feature, const std::shared_ptr<frame_data>& frame)
{
    feature.process(frame);
    return frame->find_event<zvl::hair_strand_mask_event>();
}

TEST(hair_strand, a_100_by_400_hair_region_gives_a_256_by_1024_map_of_ranks_from_the_widened_box)
{
    for (bool yuv : {false, true}) {
        SCOPED_TRACE(yuv ? "nv12" : "rgb");
        zvl::features::hair_strand feature;
        const auto image = textured_image(yuv);
        auto frame = std::make_shared<frame_data>();
        frame->add_full_img(image);
        cv::Mat mask = cv::Mat::zeros(side, side, CV_8UC1);
        mask(cv::Rect(300, 200, 100, 400)).setTo(255);
        add_hair_mask(*frame, image, mask);

        const auto* strands = run(feature, frame);
        ASSERT_NE(strands, nullptr);
        ASSERT_EQ(strands->width, 256u);
        ASSERT_EQ(strands->height, 1024u);
        ASSERT_EQ(strands->mask.size(), 256u * 1024u);

        // The map's origin is the widened box's corner (290, 160), a tenth
        // of the box outside it; the scale is 256 / 120.
        const zvl::transformation to_map = image.basis_transform.inverse() >> strands->transformation;
        const zvl::point2d origin = to_map * zvl::point2d{290.f, 160.f};
        const zvl::point2d far = to_map * zvl::point2d{410.f, 640.f};
        EXPECT_NEAR(origin.x, 0.f, 1e-2f);
        EXPECT_NEAR(origin.y, 0.f, 1e-2f);
        EXPECT_NEAR(far.x, 256.f, 1e-2f);
        EXPECT_NEAR(far.y, 1024.f, 1e-2f);

        // Outside the hair every byte is 0; inside all five ranks appear.
        const cv::Mat map(1024, 256, CV_8UC1, const_cast<std::uint8_t*>(strands->mask.data()));
        std::set<int> ranks;
        for (int y = 0; y < map.rows; ++y)
            for (int x = 0; x < map.cols; ++x) {
                const zvl::point2d camera = to_map.inverse() * zvl::point2d{x + 0.5f, y + 0.5f};
                const bool hair = camera.x > 301 && camera.x < 399 && camera.y > 201 && camera.y < 599;
                const bool outside = camera.x < 299 || camera.x > 401 || camera.y < 199 || camera.y > 601;
                const int v = map.at<std::uint8_t>(y, x);
                if (outside) {
                    ASSERT_EQ(v, 0) << x << ", " << y;
                }
                if (hair)
                    ranks.insert(v);
            }
        EXPECT_EQ(ranks, (std::set<int>{0, 1, 2, 3, 4}));
    }
}

TEST(hair_strand, a_box_at_the_image_corner_starts_there_and_stays_inside)
{
    zvl::features::hair_strand feature;
    const auto image = textured_image(false);
    auto frame = std::make_shared<frame_data>();
    frame->add_full_img(image);
    cv::Mat mask = cv::Mat::zeros(side, side, CV_8UC1);
    mask(cv::Rect(0, 900, 200, 100)).setTo(255);
    add_hair_mask(*frame, image, mask);
    const auto* strands = run(feature, frame);
    ASSERT_NE(strands, nullptr);
    // x from 0 to 240 wide, y from 890 to the image's bottom (110 rows).
    const zvl::transformation to_map = image.basis_transform.inverse() >> strands->transformation;
    const zvl::point2d origin = to_map * zvl::point2d{0.f, 890.f};
    EXPECT_NEAR(origin.x, 0.f, 1e-2f);
    EXPECT_NEAR(origin.y, 0.f, 1e-2f);
    EXPECT_EQ(strands->height, 256u);
    EXPECT_EQ(strands->width, 240u * 256u / 110u);
}

TEST(hair_strand, frames_without_enough_hair_publish_nothing)
{
    struct empty_case {
        const char* name;
        bool with_mask;
        std::vector<cv::Point> hair_pixels;
        std::uint8_t level;
    };
    const std::vector<empty_case> cases = {
        {"no hair mask in the frame", false, {}, 0},
        {"a mask whose values are all 127 or below", true, {{500, 500}, {510, 520}}, 127},
        // Three specks far apart: the map is a quarter of the camera size and
        // keeps too few hair pixels to cluster.
        {"fewer hair pixels than clusters", true, {{0, 0}, {999, 999}, {500, 3}}, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zvl::features::hair_strand feature;
        const auto image = textured_image(false);
        auto frame = std::make_shared<frame_data>();
        frame->add_full_img(image);
        if (c.with_mask) {
            cv::Mat mask = cv::Mat::zeros(side, side, CV_8UC1);
            for (const auto& p : c.hair_pixels)
                mask.at<std::uint8_t>(p) = c.level;
            add_hair_mask(*frame, image, mask);
        }
        EXPECT_EQ(run(feature, frame), nullptr);
    }
}

} // namespace
