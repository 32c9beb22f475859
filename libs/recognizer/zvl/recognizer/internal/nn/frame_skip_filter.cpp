/*
 * Recomputes a mask only when the grey frame has changed enough where it matters. process asks
 * should_run, calls the producer if told to, and passes the new mask to update, which stores the
 * frame and the region to watch. Skipped frames do not replace previous_frame, so slow drift adds
 * up against the last processed one.
 */
#include "zvl/recognizer/internal/nn/frame_skip_filter.hpp"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace zvl::nn {

void frame_skip_filter::process(const cv::Mat& grey, const std::function<cv::Mat()>& producer)
{
    if (!should_run(grey))
        return;
    cv::Mat mask = producer();
    update(grey, mask);
}

bool frame_skip_filter::should_run(const cv::Mat& grey)
{
    if (grey.rows == previous_frame.rows && grey.cols == previous_frame.cols && !previous_frame.empty()) {
        // Bounds a run of skips: with a limit of 3, three quiet frames are skipped and the fourth
        // is processed.
        if (skipped >= static_cast<std::uint64_t>(max_skipped))
            return true;
        cv::absdiff(grey, previous_frame, m_diff);
        cv::threshold(m_diff, m_diff, pixel_threshold, 255, cv::THRESH_BINARY);
        cv::bitwise_and(m_diff, watch_region, m_diff);
        const int changed = cv::countNonZero(m_diff);
        if (static_cast<float>(changed) / band_area > change_ratio)
            return true;
        ++skipped;
        return false;
    }
    skipped = 0;
    // Until update stores a frame, each further call lands here and asks for a run again.
    previous_frame = cv::Mat();
    smoothed_mask.create(grey.rows, grey.cols, CV_32FC1);
    // 255 on the outer border pixels of each side; an image too small for
    // an inside is all border.
    border_mask.create(grey.rows, grey.cols, CV_8UC1);
    border_mask.setTo(255);
    const int inner_rows = grey.rows - 2 * border, inner_cols = grey.cols - 2 * border;
    if (inner_rows > 0 && inner_cols > 0)
        border_mask(cv::Rect(border, border, inner_cols, inner_rows)).setTo(0);
    return true;
}

void frame_skip_filter::update(const cv::Mat& grey, const cv::Mat& mask)
{
    skipped = 0;
    previous_frame = grey.clone();
    int k = static_cast<int>(static_cast<float>(std::max(mask.rows, mask.cols)) * blur_fraction);
    // Makes the kernel odd and at least 1: 0 becomes 1, and 4 becomes 5.
    k |= 1;
    cv::blur(mask, smoothed_mask, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    cv::Mat above, below, band;
    cv::compare(smoothed_mask, 0.2, above, cv::CMP_GT);
    cv::compare(smoothed_mask, 0.8, below, cv::CMP_LT);
    cv::bitwise_and(above, below, band);
    // The added epsilon keeps an empty band from leaving a zero divisor in should_run.
    band_area = static_cast<float>(cv::countNonZero(band)) + epsilon;
    cv::bitwise_or(border_mask, band, watch_region);
}

void frame_skip_filter::reset()
{
    skipped = 0;
    previous_frame = cv::Mat();
}

} // namespace zvl::nn
