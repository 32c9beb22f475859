// When a segmentation network reruns: still scenes, the grey-level and
// change-ratio thresholds, the blur that makes the uncertain band, resets
// and failing producers.

#include <zvl/recognizer/internal/nn/frame_skip_filter.hpp>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <stdexcept>

namespace {

using zvl::nn::frame_skip_filter;

// A producer that counts its calls and returns a fixed mask.
struct counting_producer {
    cv::Mat mask;
    int calls = 0;

    std::function<cv::Mat()> fn()
    {
        return [this] {
            ++calls;
            return mask;
        };
    }
};

cv::Mat grey(int rows, int cols, int value = 100) { return cv::Mat(rows, cols, CV_8UC1, cv::Scalar(value)); }

TEST(frame_skip_filter, a_still_scene_runs_on_the_first_frame_and_then_every_31st)
{
    frame_skip_filter filter;
    counting_producer producer{cv::Mat(144, 256, CV_32FC1, cv::Scalar(0.5f))};
    const cv::Mat still = grey(144, 256);
    std::vector<int> runs;
    for (int frame = 1; frame <= 94; ++frame) {
        const int before = producer.calls;
        filter.process(still, producer.fn());
        if (producer.calls != before) {
            runs.push_back(frame);
            EXPECT_EQ(filter.skipped_count(), 0u);
        } else {
            EXPECT_EQ(filter.skipped_count(), std::uint64_t((frame - 1) % 31));
        }
    }
    EXPECT_EQ(runs, (std::vector<int>{1, 32, 63, 94}));
}

TEST(frame_skip_filter, a_border_pixel_counts_as_changed_above_25_grey_levels)
{
    // A certain mask has no uncertain band: the watched area is the 5-pixel
    // image frame and one changed pixel there is enough.
    struct change_case {
        int difference;
        cv::Point where;
        bool runs;
    };
    for (const change_case& c :
         {change_case{25, {0, 0}, false}, change_case{26, {0, 0}, true}, change_case{-26, {4, 70}, true},
          change_case{26, {251, 139}, true}, change_case{200, {5, 5}, false}, change_case{200, {128, 72}, false}}) {
        SCOPED_TRACE(::testing::Message() << c.difference << " at " << c.where);
        frame_skip_filter filter;
        counting_producer producer{cv::Mat::zeros(144, 256, CV_32FC1)};
        filter.process(grey(144, 256), producer.fn());
        EXPECT_FLOAT_EQ(filter.uncertain_area(), 1.0f);
        cv::Mat next = grey(144, 256);
        next.at<std::uint8_t>(c.where) = std::uint8_t(100 + c.difference);
        filter.process(next, producer.fn());
        EXPECT_EQ(producer.calls, c.runs ? 2 : 1);
        EXPECT_EQ(filter.skipped_count(), c.runs ? 0u : 1u);
    }
}

TEST(frame_skip_filter, a_change_ratio_of_exactly_the_limit_does_not_run_and_above_it_does)
{
    for (int changed : {1, 2}) {
        frame_skip_filter filter;
        filter.epsilon = 40.f; // one changed pixel is then exactly 0.025
        counting_producer producer{cv::Mat::zeros(20, 20, CV_32FC1)};
        filter.process(grey(20, 20), producer.fn());
        cv::Mat next = grey(20, 20);
        for (int i = 0; i < changed; ++i)
            next.at<std::uint8_t>(0, i) = 0;
        // should_run alone: a run that is due leaves the count as it was.
        EXPECT_EQ(filter.should_run(next), changed == 2);
        EXPECT_EQ(filter.skipped_count(), changed == 2 ? 0u : 1u);
    }
}

TEST(frame_skip_filter, the_uncertain_band_follows_a_blur_of_four_hundredths_of_the_longer_side)
{
    // A vertical edge from 0.1 to 0.9: with a box of side k the band is as
    // many columns as window positions whose share of the right side lies
    // in (1/8, 7/8): 8 columns for k 11, 12 for k 17 and for k 15.
    struct band_case {
        int cols, rows, band_columns;
    };
    for (const band_case& c : {band_case{256, 144, 8}, band_case{416, 240, 12}, band_case{288, 384, 12}}) {
        SCOPED_TRACE(::testing::Message() << c.cols << " x " << c.rows);
        cv::Mat mask(c.rows, c.cols, CV_32FC1, cv::Scalar(0.1f));
        mask.colRange(c.cols / 2, c.cols).setTo(0.9f);
        frame_skip_filter filter;
        counting_producer producer{mask};
        filter.process(grey(c.rows, c.cols), producer.fn());
        EXPECT_FLOAT_EQ(filter.uncertain_area(), float(c.band_columns * c.rows) + 1.0f);
    }
}

TEST(frame_skip_filter, a_new_size_or_a_reset_runs_at_once)
{
    frame_skip_filter filter;
    counting_producer producer{cv::Mat::zeros(10, 20, CV_32FC1)};
    filter.process(grey(10, 20), producer.fn());
    filter.process(grey(10, 20), producer.fn());
    EXPECT_EQ(producer.calls, 1);
    filter.reset();
    filter.process(grey(10, 20), producer.fn());
    EXPECT_EQ(producer.calls, 2);
    producer.mask = cv::Mat::zeros(20, 10, CV_32FC1);
    filter.process(grey(20, 10), producer.fn());
    EXPECT_EQ(producer.calls, 3);
    filter.process(grey(20, 10), producer.fn());
    EXPECT_EQ(producer.calls, 3);
}

TEST(frame_skip_filter, a_failing_or_empty_producer_leaves_the_filter_to_run_again)
{
    frame_skip_filter filter;
    EXPECT_THROW(filter.process(grey(8, 8), std::function<cv::Mat()>()), std::bad_function_call);
    EXPECT_THROW(filter.process(grey(8, 8), []() -> cv::Mat { throw std::runtime_error("network failed"); }),
                 std::runtime_error);
    counting_producer producer{cv::Mat::zeros(8, 8, CV_32FC1)};
    filter.process(grey(8, 8), producer.fn());
    EXPECT_EQ(producer.calls, 1);
    // Armed now: a still frame needs no producer at all.
    EXPECT_NO_THROW(filter.process(grey(8, 8), std::function<cv::Mat()>()));
}

} // namespace
