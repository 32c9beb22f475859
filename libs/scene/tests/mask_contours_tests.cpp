/*
 * Compares mask_contours with OpenCV's findContours on the same masks, first on drawn shapes and
 * then on seeded noise. Both sides treat values above 127 as foreground. The comparison goes by
 * index, so the order of the contours, the starting point of each and the direction of travel must
 * agree, not just the set of points. One search object serves many masks in a row, which also
 * shows that nothing of an earlier search stays behind.
 */
#include <zvl/scene/internal/animation/mask_contours.hpp>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <random>
#include <string>
#include <vector>

namespace {

using zvl::mask_contours;

// What OpenCV finds in the mask thresholded at 127, the full tree and every
// border pixel.
std::vector<std::vector<cv::Point>> opencv_contours(const cv::Mat& mask)
{
    cv::Mat binary;
    // The strict comparison turns 127 into 0 and 128 into 255. The result goes to a separate
    // image, so the mask stays as find() saw it.
    cv::threshold(mask, binary, 127, 255, cv::THRESH_BINARY);
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(binary, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_NONE);
    return contours;
}

// The counts are asserted before the elements are compared, so no index runs past a shorter
// result. A failed assertion leaves only this helper; the caller's loop goes on with the next
// mask.
void expect_as_opencv(mask_contours& found, const cv::Mat& mask, const std::string& name)
{
    found.find(mask, 127);
    const auto expected = opencv_contours(mask);
    ASSERT_EQ(found.size(), expected.size()) << name;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::span<const cv::Point> points = found[i];
        ASSERT_EQ(points.size(), expected[i].size()) << name << ", contour " << i;
        for (std::size_t j = 0; j < points.size(); ++j)
            ASSERT_EQ(points[j], expected[i][j]) << name << ", contour " << i << ", point " << j;
    }
}

// Rectangles are x, y, width, height, while the matrix takes its height first. The off list is
// painted after the on list, so where the two overlap the pixels end up 0.
cv::Mat painted(int width, int height, const std::vector<cv::Rect>& on, const std::vector<cv::Rect>& off = {})
{
    cv::Mat m = cv::Mat::zeros(height, width, CV_8UC1);
    for (const cv::Rect& r : on)
        m(r).setTo(200);
    for (const cv::Rect& r : off)
        m(r).setTo(0);
    return m;
}

TEST(mask_contours, shapes_give_the_contours_of_opencv_in_its_order)
{
    struct shape {
        const char* name;
        cv::Mat mask;
    };
    cv::Mat diagonal = cv::Mat::zeros(12, 12, CV_8UC1);
    for (int i = 0; i < 12; ++i)
        diagonal.at<std::uint8_t>(i, i) = 255;
    // The 2 x 2 patch of 127 inside the square of 200 sits exactly on the threshold, so it has to
    // be traced as a hole.
    cv::Mat below_threshold = painted(10, 10, {{2, 2, 5, 5}});
    below_threshold(cv::Rect(3, 3, 2, 2)).setTo(127);
    const std::vector<shape> shapes = {
        {"empty", cv::Mat::zeros(8, 8, CV_8UC1)},
        {"full", cv::Mat(8, 8, CV_8UC1, cv::Scalar(255))},
        {"one pixel", painted(5, 5, {{2, 2, 1, 1}})},
        {"pixel at the corner", painted(5, 5, {{0, 0, 1, 1}})},
        {"row", painted(9, 5, {{1, 2, 7, 1}})},
        {"column", painted(5, 9, {{2, 1, 1, 7}})},
        {"diagonal line", diagonal},
        {"ring", painted(12, 12, {{2, 2, 8, 8}}, {{4, 4, 4, 4}})},
        {"ring with an island", painted(14, 14, {{1, 1, 12, 12}, {6, 6, 2, 2}}, {{3, 3, 8, 8}, {6, 6, 2, 2}})},
        {"nested rings", painted(20, 20, {{1, 1, 18, 18}, {5, 5, 10, 10}}, {{3, 3, 14, 14}, {7, 7, 6, 6}})},
        {"two holes side by side", painted(16, 10, {{1, 1, 14, 8}}, {{3, 3, 3, 3}, {9, 3, 3, 3}})},
        {"blobs in a row and a column", painted(20, 20, {{1, 1, 3, 3}, {8, 1, 3, 3}, {1, 10, 3, 3}, {8, 12, 5, 2}})},
        {"values at the threshold are background", below_threshold},
        {"touching the image edge", painted(10, 10, {{0, 0, 10, 4}, {0, 6, 3, 4}})},
    };
    mask_contours found;
    for (const shape& s : shapes)
        expect_as_opencv(found, s.mask, s.name);
}

// Noise of several densities makes every kind of corner: one-pixel bridges
// between borders, holes touching holes diagonally, borders visiting a
// pixel twice. One search object for all, as the animation keeps it.
TEST(mask_contours, random_masks_give_the_contours_of_opencv)
{
    // The fixed seed repeats the same number sequence on each run, and the round in the failure
    // message names the mask.
    std::mt19937 random(7);
    mask_contours found;
    for (int round = 0; round < 60; ++round) {
        const int width = 8 + static_cast<int>(random() % 60);
        const int height = 8 + static_cast<int>(random() % 40);
        // Runs through seven densities from 0.2 to 0.8 in steps of 0.1; round 3, for example,
        // gives 0.5.
        const double density = 0.2 + 0.6 * static_cast<double>(round % 7) / 6.0;
        std::bernoulli_distribution on(density);
        cv::Mat mask(height, width, CV_8UC1);
        // Background pixels get values from 0 to 127 instead of plain 0, so a search that tested
        // for nonzero would fail here.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                mask.at<std::uint8_t>(y, x) = on(random) ? 255 : static_cast<std::uint8_t>(random() % 128);
        expect_as_opencv(found, mask, "round " + std::to_string(round));
    }
}

TEST(mask_contours, a_mask_that_is_not_one_byte_channel_throws)
{
    mask_contours found;
    EXPECT_THROW(found.find(cv::Mat::zeros(4, 4, CV_8UC3), 127), std::invalid_argument);
}

} // namespace
