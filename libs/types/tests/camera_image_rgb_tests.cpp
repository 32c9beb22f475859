// The camera image resampled into R, G, B: every image kind, the caller's
// buffer and the reported errors.

#include <zvl/test_support/error_text.hpp>
#include <zvl/test_support/uniform_images.hpp>
#include <zvl/types/feature_image_helpers.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/planar_image.hpp>
#include <zvl/types/transformation.hpp>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using zvl::color_range;
using zvl::color_std;
using pf = zvl::interfaces::pixel_format;
namespace nn = zvl::nn;
using zvl::test::error_of;

// Common start of the expected messages; each expectation appends the number and text, as in
// "helpers:52. Incorrect yuv format". The comparison is exact, so renumbering a message in the
// helpers breaks these tests.
const char* const helpers_unit = "At libs/recognizer/zvl/recognizer/internal/nn/helpers:";

zvl::full_image_t uniform_bgra(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& pixel)
{
    return zvl::test::uniform_bpc8(width, height, pf::bgra, pixel);
}

using zvl::test::uniform_i420;
using zvl::test::uniform_nv12;

// Each image is drawn twice, into the caller's buffer and with a null buffer, and both results
// must agree byte for byte. Filling the buffer with 77 first makes an unwritten border pixel show
// up as non-black.
TEST(camera_image_rgb, the_uncovered_area_is_black_for_interleaved_and_yuv_images)
{
    // Y 180, U 100, V 160 in full-range BT.709 by the textbook factors.
    const cv::Vec3b yuv_colour(230, 170, 128);
    const std::vector<zvl::full_image_t> images = {
        uniform_bgra(8, 6, {100, 150, 200, 255}),
        uniform_nv12(8, 6, 180, 100, 160),
        uniform_i420(8, 6, 180, 100, 160),
    };
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& image = images[i];
        // The image 1:1 into the 8 x 6 pixels from (2, 2) of a 16 x 12
        // output.
        const zvl::transformation t =
            image.basis_transform >> zvl::transformation(zvl::transformation::mat_t{1, 0, 2, 0, 1, 2, 0, 0, 1});
        // The result takes 3 of the 7 bytes reserved per output pixel. The checks below only
        // require it to lie somewhere within the buffer, not at its start.
        std::vector<std::uint8_t> buffer(16 * 12 * 7, 77);
        const cv::Mat rgb = nn::transform_fullimg_rgb_into_buf(image, buffer.data(), 16, 12, t, cv::BORDER_CONSTANT, 2);
        const cv::Mat fresh = nn::transform_fullimg_rgb_into_buf(image, nullptr, 16, 12, t, cv::BORDER_CONSTANT, 2);
        ASSERT_EQ(rgb.size(), cv::Size(16, 12));
        ASSERT_EQ(rgb.type(), CV_8UC3);
        EXPECT_GE(rgb.data, buffer.data());
        EXPECT_LE(rgb.data + rgb.total() * 3, buffer.data() + buffer.size());
        EXPECT_EQ(cv::norm(rgb, fresh, cv::NORM_INF), 0.0);
        // `at` takes row, then column. (4, 5) falls on image pixel x 3, y 2; (10, 12) is past the
        // image, which ends before column 10 and row 8.
        const cv::Vec3b inside = rgb.at<cv::Vec3b>(4, 5), outside = rgb.at<cv::Vec3b>(10, 12);
        EXPECT_EQ(outside, cv::Vec3b(0, 0, 0));
        if (i == 0) {
            EXPECT_EQ(inside, cv::Vec3b(200, 150, 100));
        } else {
            // By the factors, R = 180 + 1.5748 * 32 = 230.4, G = 180 + 0.1873 * 28 - 0.4681 * 32 =
            // 170.3 and B = 180 - 1.8556 * 28 = 128.0. The tolerance of 2 leaves room for
            // fixed-point rounding, while the interleaved image only reorders channels and must
            // match exactly.
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(inside[c], yuv_colour[c], 2) << c;
        }
    }
}

TEST(camera_image_rgb, unknown_ranges_and_formats_are_refused)
{
    // Everything but the range is valid here, so the refusal can only come from the range.
    auto bad_range = uniform_nv12(4, 4, 100, 128, 128, color_range(2));
    EXPECT_EQ(error_of<std::invalid_argument>([&] {
                  nn::transform_fullimg_rgb_into_buf(bad_range, nullptr, 4, 4, bad_range.basis_transform, 0, 2);
              }),
              std::string(helpers_unit) + "52. Incorrect yuv format");
    EXPECT_EQ(error_of<std::invalid_argument>([] { nn::get_yuv_conversion_coeffs(color_range(2), false); }),
              std::string(helpers_unit) + "52. Incorrect yuv format");
    std::vector<std::uint8_t> bytes(8);
    cv::Mat m(1, 2, CV_8UC4, bytes.data());
    EXPECT_EQ(error_of<std::runtime_error>([&] { nn::convert_to_rgb(m, pf(5)); }),
              std::string(helpers_unit) + "97. Unsupported pixel format.");
}

} // namespace
