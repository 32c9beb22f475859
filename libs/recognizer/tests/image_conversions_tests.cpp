// Camera images into network inputs: the YUV tables each image asks for,
// pixel-format reordering in place and in new memory, resampling borders,
// planar float tensors and the reported errors.

#include "nn_test_support.hpp"

#include <zvl/recognizer/internal/nn/helpers/image_conversions.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/transformation.hpp>
#include <zvl/test_support/error_text.hpp>

#include <gtest/gtest.h>
#include <libyuv/convert_argb.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

using zvl::color_range;
using zvl::color_std;
using pf = zvl::interfaces::pixel_format;
namespace nn = zvl::nn;

// Errors are compared as whole strings. The number that each test appends after this prefix is
// part of the expected text, so a change to it in the helper has to be repeated here.
const char* const helpers_unit = "At libs/recognizer/zvl/recognizer/internal/nn/helpers:";

using zvl::test::error_of;

// YUV to RGB by the textbook factors of each range and standard.
struct yuv_factors {
    // The two factors for green are stored as positive numbers and subtracted in expected_rgb.
    double y_scale, y_bias, u_to_b, u_to_g, v_to_g, v_to_r;
};

// Chroma is centred on 128, and each channel is clamped to 0..255 but not rounded. For full-range
// BT.709 and the pixel 128, 128, 200, red is 128 + 1.5748 * 72 = 241.4 and green is 128 - 0.4681 *
// 72 = 94.3.
cv::Vec3d expected_rgb(const yuv_factors& f, int y, int u, int v)
{
    const double l = f.y_scale * (y - f.y_bias);
    auto clamp = [](double x) { return std::min(255.0, std::max(0.0, x)); };
    return {clamp(l + f.v_to_r * (v - 128)), clamp(l - f.u_to_g * (u - 128) - f.v_to_g * (v - 128)),
            clamp(l + f.u_to_b * (u - 128))};
}

// Ties a range and standard to both the libyuv table that must be chosen and the factors that the
// converted pixels must follow. A right pointer with wrong pixels, or the reverse, is thus
// noticed.
struct table_case {
    color_range range;
    color_std standard;
    const libyuv::YuvConstants* table;
    yuv_factors factors;
};

const std::vector<table_case>& table_cases()
{
    static const std::vector<table_case> cases = {
        // libyuv holds the video-range U to B factors at 2 (128/64).
        {color_range::video, color_std::bt601, &libyuv::kYuvI601Constants, {1.164, 16, 2.0, 0.391, 0.813, 1.596}},
        {color_range::video, color_std::bt709, &libyuv::kYuvH709Constants, {1.164, 16, 2.0, 0.213, 0.533, 1.793}},
        {color_range::full, color_std::bt601, &libyuv::kYuvJPEGConstants, {1.0, 0, 1.772, 0.344, 0.714, 1.402}},
        {color_range::full, color_std::bt709, &libyuv::kYuvF709Constants, {1.0, 0, 1.8556, 0.1873, 0.4681, 1.5748}},
    };
    return cases;
}

TEST(yuv_conversion, each_range_and_standard_selects_its_table_and_other_ranges_are_refused)
{
    // Addresses are compared, not contents: the helper has to return libyuv's own table.
    for (const auto& c : table_cases())
        EXPECT_EQ(nn::get_yuv_conversion_coeffs(c.range, c.standard == color_std::bt709), c.table);
    EXPECT_EQ(error_of<std::invalid_argument>([] { nn::get_yuv_conversion_coeffs(color_range(2), false); }),
              std::string(helpers_unit) + "52. Incorrect yuv format");
}

TEST(yuv_conversion, whole_images_convert_with_their_own_range_and_standard_in_both_layouts)
{
    // The first two pixels change one chroma value each, and the third moves luma and both chroma
    // values together. With video-range BT.601 the third also exercises the clamp: blue is 1.164 *
    // 44 - 2 * 38, about -25, and must come out as 0.
    const int pixels[][3] = {{128, 128, 200}, {128, 160, 128}, {60, 90, 170}};
    for (const auto& c : table_cases()) {
        for (const auto& p : pixels) {
            SCOPED_TRACE(::testing::Message() << "range " << int(c.range) << " standard " << int(c.standard) << " yuv "
                                              << p[0] << "," << p[1] << "," << p[2]);
            const cv::Vec3d want = expected_rgb(c.factors, p[0], p[1], p[2]);
            for (const auto& image : {nn_test::uniform_nv12(6, 4, p[0], p[1], p[2], c.range, c.standard),
                                      nn_test::uniform_i420(6, 4, p[0], p[1], p[2], c.range, c.standard)}) {
                const cv::Mat rgb = nn::full_image_to_mat(image);
                ASSERT_EQ(rgb.type(), CV_8UC3);
                ASSERT_EQ(rgb.size(), cv::Size(6, 4));
                // Row 3, column 5 is the last pixel of the 6 x 4 image, so the conversion must
                // have reached the final chroma block. The tolerance of 2 leaves room for integer
                // arithmetic against these rounded factors.
                const cv::Vec3b got = rgb.at<cv::Vec3b>(3, 5);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(got[k], want[k], 2.0) << "channel " << k;
            }
        }
    }
    // The two examples of a full-range BT.709 camera.
    const cv::Vec3b red = nn::full_image_to_mat(nn_test::uniform_nv12(4, 4, 128, 128, 200)).at<cv::Vec3b>(0, 0);
    // No range or standard is passed here, so the helper's defaults apply.
    EXPECT_NEAR(red[0], 241, 1);
    EXPECT_NEAR(red[1], 94, 1);
    EXPECT_NEAR(red[2], 128, 1);
    const cv::Vec3b blue = nn::full_image_to_mat(nn_test::uniform_nv12(4, 4, 128, 160, 128)).at<cv::Vec3b>(0, 0);
    // Raising U by 32 adds 1.8556 * 32 = 59.4 to blue and takes 0.1873 * 32 = 6.0 from green. Red
    // does not depend on U and stays at 128.
    EXPECT_NEAR(blue[0], 128, 1);
    EXPECT_NEAR(blue[1], 122, 1);
    EXPECT_NEAR(blue[2], 187, 1);
}

TEST(yuv_conversion, a_grey_full_range_image_gives_equal_channels)
{
    // With both chroma values at 128 their terms vanish, and full range neither scales nor shifts
    // luma. The match can therefore be exact, unlike the tolerances above.
    for (int y : {0, 37, 128, 255}) {
        const cv::Vec3b px =
            nn::full_image_to_mat(nn_test::uniform_nv12(4, 2, std::uint8_t(y), 128, 128)).at<cv::Vec3b>(1, 3);
        EXPECT_EQ(px, cv::Vec3b(std::uint8_t(y), std::uint8_t(y), std::uint8_t(y)));
    }
}

// The length of the pixel vector also serves as the number of bytes per pixel and so as the
// channel count of the matrix.
struct format_case {
    pf format;
    std::vector<std::uint8_t> pixel; // bytes of one pixel of red 10, green 20, blue 30
};

const std::vector<format_case>& format_cases()
{
    static const std::vector<format_case> cases = {
        {pf::rgb, {10, 20, 30}},       {pf::rgba, {10, 20, 30, 255}}, {pf::bgr, {30, 20, 10}},
        {pf::bgra, {30, 20, 10, 255}}, {pf::argb, {255, 10, 20, 30}},
    };
    return cases;
}

TEST(pixel_formats, every_format_becomes_rgb_in_a_callers_buffer_in_new_memory_and_as_a_copy)
{
    for (const auto& c : format_cases()) {
        SCOPED_TRACE(int(c.format));
        const int bpp = int(c.pixel.size());
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < 6; ++i)
            bytes.insert(bytes.end(), c.pixel.begin(), c.pixel.end());
        // Over the caller's buffer: compacted in place.
        std::vector<std::uint8_t> buffer = bytes;
        // This matrix only borrows the memory. The buffer is a copy because the conversion
        // overwrites it, while the original bytes are needed again for the two other routes.
        cv::Mat in_place(2, 3, CV_8UC(bpp), buffer.data());
        nn::convert_to_rgb(in_place, c.format);
        // An unchanged data pointer shows that the result was written back to the caller's memory
        // and not to a new allocation.
        EXPECT_EQ(in_place.data, buffer.data());
        // In new memory.
        cv::Mat owned = cv::Mat(2, 3, CV_8UC(bpp), bytes.data()).clone();
        nn::convert_to_rgb(owned, c.format);
        const cv::Mat copy = nn::bpc8_image_to_mat(cv::Mat(2, 3, CV_8UC(bpp), bytes.data()), c.format);
        for (const cv::Mat* m : std::initializer_list<const cv::Mat*>{&in_place, &owned, &copy}) {
            ASSERT_EQ(m->type(), CV_8UC3);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x)
                    EXPECT_EQ(m->at<cv::Vec3b>(y, x), cv::Vec3b(10, 20, 30));
        }
    }
}

TEST(pixel_formats, a_bgra_buffer_keeps_source_bytes_2_1_0_first_and_unknown_formats_are_refused)
{
    // The first pixel 1, 2, 3, 4 becomes 3, 2, 1, and the second follows directly at byte 3, over
    // the old fourth byte. Only the six bytes of the packed result are checked; the last two have
    // no expected value.
    std::vector<std::uint8_t> buffer = {1, 2, 3, 4, 5, 6, 7, 8};
    cv::Mat m(1, 2, CV_8UC4, buffer.data());
    nn::convert_to_rgb(m, pf::bgra);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 6),
              (std::vector<std::uint8_t>{3, 2, 1, 7, 6, 5}));
    const std::string want = std::string(helpers_unit) + "97. Unsupported pixel format.";
    // Both entry points must refuse with the same text, number included.
    EXPECT_EQ(error_of<std::runtime_error>([&] { nn::convert_to_rgb(m, pf(5)); }), want);
    EXPECT_EQ(error_of<std::runtime_error>([&] { nn::bpc8_image_to_mat(m, pf(9)); }), want);
}

TEST(resampling, yuv_planes_and_their_errors)
{
    // The two plane getters are not symmetric: the I420 one refuses NV12 input, while the NV12 one
    // accepts I420 and interleaves its chroma. An RGB image is refused by both, with a message
    // that lacks the location prefix.
    EXPECT_NO_THROW(nn::full_image_to_i420_mats(nn_test::uniform_i420(4, 4, 1, 2, 3)));
    EXPECT_EQ(
        error_of<std::invalid_argument>([] { nn::full_image_to_i420_mats(nn_test::uniform_nv12(4, 4, 1, 2, 3)); }),
        std::string(helpers_unit) + "191. Incorrect yuv format");
    const auto rgb_image = nn_test::uniform_bpc8(4, 4, pf::rgb, {1, 2, 3});
    EXPECT_EQ(error_of<std::runtime_error>([&] { nn::full_image_to_nv12_mats(rgb_image); }), "Unsupported image type");
    EXPECT_EQ(error_of<std::runtime_error>([&] { nn::full_image_to_i420_mats(rgb_image); }), "Unsupported image type");

    // An i420 image's chroma is merged into U, V pairs.
    const nn::nv12_planes merged = nn::full_image_to_nv12_mats(nn_test::uniform_i420(4, 4, 9, 40, 220));
    EXPECT_EQ(merged.chroma.type(), CV_8UC2);
    // A 4 x 4 image has 2 x 2 chroma samples, so (1, 1) is the last pair.
    EXPECT_EQ(merged.chroma.at<cv::Vec2b>(1, 1), cv::Vec2b(40, 220));
}

TEST(planar_input, yuv_tensors_hold_y_then_u_then_v_scaled_from_any_camera_image)
{
    struct source_case {
        const char* name;
        zvl::full_image_t image;
        cv::Vec3b yuv;
    };
    // The expected values for the RGB source come from OpenCV's own conversion of a single pixel,
    // so the tensor has to agree with OpenCV's rounding as well.
    cv::Mat rgb_pixel(1, 1, CV_8UC3, cv::Scalar(200, 100, 50)), yuv_pixel;
    cv::cvtColor(rgb_pixel, yuv_pixel, cv::COLOR_RGB2YUV);
    const std::vector<source_case> cases = {
        {"nv12", nn_test::uniform_nv12(8, 8, 51, 102, 204), {51, 102, 204}},
        {"rgb", nn_test::uniform_bpc8(8, 8, pf::rgb, {200, 100, 50}), yuv_pixel.at<cv::Vec3b>(0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zvl::frame_data frame;
        frame.add_full_img(c.image);
        const auto& image = frame.get_event<zvl::full_image_t>();
        // The tensor holds three planes of 4 x 4. It starts at -5, outside the 0..1 range of the
        // results, so an element left unwritten fails the comparison.
        std::vector<float> tensor(3 * 16, -5.f);
        std::vector<std::uint8_t> scratch(7 * 16);
        const nn::nv12_planes planes = nn::fill_yuv_planar_input(frame, tensor.data(), scratch.data(), 4, 4,
                                                                 1.0 / 255.0, 0.0, image.basis_transform, 2);
        // The returned luma plane points into the scratch memory, so that buffer must outlive any
        // use of the planes.
        EXPECT_EQ(planes.luma.data, scratch.data());
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 16; ++i)
                EXPECT_FLOAT_EQ(tensor[std::size_t(k * 16 + i)], float(c.yuv[k]) / 255.f) << "plane " << k;
    }
}

TEST(planar_input, rgb_planes_take_the_scale_and_offset_and_may_share_the_tensor_memory)
{
    std::vector<float> tensor(3 * 4 * 4);
    // The 48 image bytes occupy the space of the first 12 floats of the output. Writing a float
    // before the bytes beneath it have been read would corrupt the source, so the split must take
    // its input out first.
    auto* bytes = reinterpret_cast<std::uint8_t*>(tensor.data());
    cv::Mat image(4, 4, CV_8UC3, bytes);
    image.setTo(cv::Scalar(0, 255, 51));
    nn::split_to_planar(image, tensor.data(), 4, 4, 2.0 / 255.0, -1.0);
    for (int i = 0; i < 16; ++i) {
        // The scale is applied before the offset: 0 gives -1, 255 gives 1, and 51 gives 0.4 - 1 =
        // -0.6. Each channel fills its own run of 16 floats.
        EXPECT_FLOAT_EQ(tensor[std::size_t(i)], -1.f);
        EXPECT_FLOAT_EQ(tensor[std::size_t(16 + i)], 1.f);
        EXPECT_FLOAT_EQ(tensor[std::size_t(32 + i)], 2.f * 51.f / 255.f - 1.f);
    }
}

TEST(rgb_to_i420, ranges_choose_studio_or_full_swing_and_bad_arguments_are_refused)
{
    // The buffers fit a 4 x 4 image exactly: 12 bytes per RGB row, 4 per luma row and 2 per chroma
    // row.
    std::vector<std::uint8_t> white(4 * 4 * 3, 255), y(16), u(4), v(4);
    ASSERT_EQ(nn::rgb_to_yuv_i420(color_range::full, white.data(), 12, y.data(), 4, u.data(), 2, v.data(), 2, 4, 4), 0);
    EXPECT_EQ(y[5], 255);
    ASSERT_EQ(nn::rgb_to_yuv_i420(color_range::video, white.data(), 12, y.data(), 4, u.data(), 2, v.data(), 2, 4, 4),
              0);
    // Studio swing puts white at 235 instead of 255, and a colourless pixel keeps its chroma at
    // 128.
    EXPECT_NEAR(y[5], 235, 1);
    EXPECT_NEAR(u[1], 128, 1);
    // A zero height and a null source are reported through the return value, whereas an unknown
    // range raises an exception. Callers have to handle both.
    EXPECT_EQ(nn::rgb_to_yuv_i420(color_range::full, white.data(), 12, y.data(), 4, u.data(), 2, v.data(), 2, 4, 0),
              -1);
    EXPECT_EQ(nn::rgb_to_yuv_i420(color_range::full, nullptr, 12, y.data(), 4, u.data(), 2, v.data(), 2, 4, 4), -1);
    EXPECT_EQ(error_of<std::logic_error>([&] {
                  nn::rgb_to_yuv_i420(color_range(3), white.data(), 12, y.data(), 4, u.data(), 2, v.data(), 2, 4, 4);
              }),
              std::string(helpers_unit) + "412. Unsupported color_range");
}

} // namespace
