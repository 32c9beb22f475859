// Camera-image events over a feature's pixels and masks resampled into
// camera pixels.

#include <zvl/types/event_pool.hpp>
#include <zvl/types/feature_image_helpers.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/mat_ops.hpp>

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using zvl::byte_mask;
using zvl::transformation;

// Numbers the pixels in row order, so a byte tells where it came from: the value at (x, y) is y *
// w + x + 1. The sizes used here hold 108 and 80 pixels, so no value passes 255 and wraps, and
// none is 0. A 0 in a warped result therefore means a pixel the mask did not cover.
byte_mask counting_mask(std::uint32_t w, std::uint32_t h, const transformation& t)
{
    byte_mask m;
    m.width = w;
    m.height = h;
    m.mask.resize(w * h);
    std::iota(m.mask.begin(), m.mask.end(), std::uint8_t{1});
    m.transformation = t;
    return m;
}

// Goes row by row through ptr because the rows of a cv::Mat may be padded and need not follow each
// other in memory. Taking m.cols bytes a row is right only for one-channel 8-bit matrices.
std::vector<std::uint8_t> bytes_of(const cv::Mat& m)
{
    std::vector<std::uint8_t> out;
    for (int r = 0; r < m.rows; ++r)
        out.insert(out.end(), m.ptr<std::uint8_t>(r), m.ptr<std::uint8_t>(r) + m.cols);
    return out;
}

TEST(warp_image_by_transformation, a_mask_in_its_own_space_comes_back_exactly)
{
    // The mask and the target get the same transform, so the two cancel and the bytes must come
    // back unblended, even with a scale, an offset or a mirror flag set.
    const transformation cases[] = {transformation(),
                                    transformation(0.5f, 0.5f, 8.f, 6.f, transformation::deg_0, false, false),
                                    transformation(2.f, 2.f, -3.f, 1.f, transformation::deg_0, true, false)};
    for (const auto& t : cases) {
        byte_mask mask = counting_mask(12, 9, t);
        cv::Mat out = zvl::warp_image_by_transformation(mask, t, {0, 0, 12, 9});
        ASSERT_EQ(out.type(), CV_8UC1);
        EXPECT_EQ(bytes_of(out), mask.mask) << t.to_string();
    }
}

TEST(warp_image_by_transformation, the_rectangle_picks_target_pixels_and_uncovered_ones_stay_zero)
{
    byte_mask mask = counting_mask(10, 8, transformation());
    // The rectangle spans x 6 to 12 and y 5 to 8 while the mask ends at x 9 and y 7, so only the
    // top left 4 by 3 pixels of the result are covered. The first one reads mask byte 5 * 10 + 6 =
    // 56, whose value is 57.
    cv::Mat out = zvl::warp_image_by_transformation(mask, transformation(), {6, 5, 7, 4});
    ASSERT_EQ(out.rows, 4);
    ASSERT_EQ(out.cols, 7);
    for (int i = 0; i < out.rows; ++i)
        for (int j = 0; j < out.cols; ++j) {
            int x = 6 + j, y = 5 + i;
            std::uint8_t expected = x < 10 && y < 8 ? mask.mask[static_cast<std::size_t>(y * 10 + x)] : 0;
            EXPECT_EQ(out.at<std::uint8_t>(i, j), expected) << i << "," << j;
        }
    // The source is left alone.
    EXPECT_EQ(mask.mask, counting_mask(10, 8, transformation()).mask);
}

TEST(warp_image_by_transformation, a_mask_shorter_than_its_size_is_refused)
{
    byte_mask mask = counting_mask(10, 8, transformation());
    mask.mask.resize(79);
    EXPECT_THROW(zvl::warp_image_by_transformation(mask, transformation(), {0, 0, 10, 8}), std::invalid_argument);
}

// The warp into a kept matrix computes its pixels itself: they must be
// OpenCV's, byte for byte, for enlarging maps (bilinear), shrinking ones
// (nearest), turns, shears, maps reaching past every edge and a map whose
// fractions fall on whole pixels. The destination is reused throughout.
TEST(warp_image_by_transformation, into_a_kept_matrix_gives_the_pixels_of_opencv)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-1.f, 1.f);
    std::vector<transformation::mat_t> maps = {
        {2, 0, 384, 0, 2, 104, 0, 0, 1}, {2.5f, 0, -7.25f, 0, 2.5f, 3.5f, 0, 0, 1},   {0.5f, 0, 3, 0, 0.5f, 1, 0, 0, 1},
        {0, 2, 5, -2, 0, 90, 0, 0, 1},   {1.7f, 0.6f, -20, -0.4f, 1.9f, 10, 0, 0, 1},
    };
    for (int i = 0; i < 40; ++i) {
        // Even rounds enlarge by 1.2 to 3.2 and odd ones shrink by 0.3 to 0.8, so both kinds of
        // sampling get their share of the random maps.
        const float scale = i % 2 == 0 ? 1.2f + 2.f * std::abs(unit(random)) : 0.3f + 0.5f * std::abs(unit(random));
        const float angle = 3.2f * unit(random);
        maps.push_back({scale * std::cos(angle), -scale * std::sin(angle) + 0.2f * unit(random), 40.f * unit(random),
                        scale * std::sin(angle), scale * std::cos(angle), 40.f * unit(random), 0, 0, 1});
    }
    cv::Mat kept;
    for (std::size_t i = 0; i < maps.size(); ++i) {
        cv::Mat source(23 + static_cast<int>(i % 5), 31, CV_8UC1);
        cv::randu(source, 0, 256);
        const transformation t(maps[i]);
        cv::Mat expected = cv::Mat::zeros(70, 90, CV_8UC1);
        zvl::apply_transformation_to_mat(source, expected, t, 0, 0);
        // After the first round create finds size and type unchanged and keeps the memory, so kept
        // still holds the previous map's pixels. A pixel the new map leaves uncovered must be
        // written as zero, or it differs from expected, which starts from zeros each time.
        kept.create(70, 90, CV_8UC1);
        zvl::apply_transformation_to_mask(source, kept, t);
        ASSERT_EQ(bytes_of(kept), bytes_of(expected)) << "map " << i;
    }
}

TEST(make_full_image_event, shares_the_pixels_and_describes_one_plane)
{
    using zvl::interfaces::pixel_format;
    struct format_case {
        pixel_format format;
        int bytes_per_pixel;
    };
    for (auto c : {format_case{pixel_format::rgb, 3}, {pixel_format::rgba, 4}, {pixel_format::argb, 4}}) {
        zvl::bpc8_image_t image(zvl::make_color_plane(5 * 3 * 4), c.format,
                                zvl::image_format(5, 3, zvl::camera_orientation::deg_90, true));
        long before = image.get_plane().use_count();
        auto event = zvl::make_full_image_event(image);
        ASSERT_EQ(event->get_number_of_planes(), 1);
        EXPECT_EQ(event->get_base_ptr(), image.get_data());
        // One more owner and the same base pointer mean the event holds the plane itself, not a
        // copy of the pixels.
        EXPECT_EQ(image.get_plane().use_count(), before + 1);
        EXPECT_EQ(event->get_width(), 5);
        EXPECT_EQ(event->get_height(), 3);
        EXPECT_EQ(event->get_bytes_per_pixel(), c.bytes_per_pixel);
        EXPECT_EQ(event->get_bytes_per_row(), 5 * c.bytes_per_pixel);
        EXPECT_EQ(event->get_orientation(), zvl::camera_orientation::deg_90);
        EXPECT_TRUE(event->get_mirroring());
        // The basis is derived from the image, as for any camera image.
        EXPECT_EQ(event->basis_transform, zvl::full_image_t(image).basis_transform);
    }
}

TEST(make_full_image_event, the_seventh_live_event_comes_from_the_heap)
{
    using pool = zvl::event_pool<zvl::full_image_t>;
    // The pool has six slots, and the counts below hold only if no full image event is alive when
    // the test begins.
    ASSERT_EQ(pool::free_count(), 6u);
    zvl::bpc8_image_t image(zvl::make_color_plane(12), zvl::interfaces::pixel_format::rgba, zvl::image_format(1, 3));
    {
        std::vector<std::unique_ptr<zvl::full_image_t, zvl::event_deleter>> live;
        for (int i = 0; i < 7; ++i)
            live.push_back(zvl::make_full_image_event(image));
        for (int i = 0; i < 6; ++i)
            EXPECT_GE(pool::slot_of(live[static_cast<std::size_t>(i)].get()), 0) << i;
        EXPECT_EQ(pool::slot_of(live[6].get()), -1);
        EXPECT_EQ(pool::free_count(), 0u);
    }
    // Leaving the scope destroys the vector: the deleter gives six events back to their slots, and
    // the seventh adds none to the count. After that image is again the plane's sole owner.
    EXPECT_EQ(pool::free_count(), 6u);
    EXPECT_EQ(image.get_plane().use_count(), 1);
}

} // namespace
