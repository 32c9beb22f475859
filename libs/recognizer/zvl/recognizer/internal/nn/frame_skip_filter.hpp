#pragma once

// Decides frame by frame whether a whole-image segmentation network runs
// again: it does when the grey image at network-input size changed enough
// where the last mask was uncertain or along the image border, when the
// size changed, or when too many frames were skipped in a row. On other
// frames the owner republishes its last mask.
//
// Owned by one feature's state and used only from its processing step; no
// lock.

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <functional>

namespace zvl::nn {

class frame_skip_filter {
public:
    // Calls the producer (which runs the network and returns the new
    // probability mask: one-channel floats in 0..1 of the grey image's size)
    // when should_run says so, then update. An empty producer throws
    // std::bad_function_call when a run is due; a throwing producer leaves
    // the filter as it was.
    void process(const cv::Mat& grey, const std::function<cv::Mat()>& producer);
    // The grey image is 8-bit, one channel. A new size resets the filter and
    // answers true.
    bool should_run(const cv::Mat& grey);
    void update(const cv::Mat& grey, const cv::Mat& mask);
    // The next frame runs the network.
    void reset();

    std::uint64_t skipped_count() const noexcept { return skipped; }
    // Pixels of the last mask's uncertain band, plus epsilon.
    float uncertain_area() const noexcept { return band_area; }

    // Side of the always-watched image frame, in pixels.
    std::int32_t border = 5;
    // Keeps the change ratio finite when nothing is uncertain.
    float epsilon = 1.0f;
    // A pixel changed when its grey level differs by more than this.
    std::uint8_t pixel_threshold = 25;
    // Changed share of the uncertain band above which the network runs.
    float change_ratio = 0.025f;
    // The network runs at the latest after this many skipped frames.
    std::int32_t max_skipped = 30;
    // Box-blur side as a share of the mask's longer side.
    float blur_fraction = 0.04f;

private:
    cv::Mat previous_frame;
    cv::Mat watch_region;
    cv::Mat border_mask;
    cv::Mat smoothed_mask;
    // Uncertain pixels plus epsilon.
    float band_area = 1.0f;
    std::uint64_t skipped = 0;
    // Reused per frame by should_run.
    cv::Mat m_diff;
};

} // namespace zvl::nn
