#pragma once

// A One Euro filter applied to every pixel of a probability mask: it
// smooths slow changes strongly and lets fast ones through, per pixel.
// Owned by one feature's state; no lock.

#include <opencv2/core/mat.hpp>

namespace zvl::nn {

class mask_one_euro_filter {
public:
    // A filter for rows x cols masks; the wall clock starts now.
    mask_one_euro_filter(int rows, int cols);

    // The smoothed mask (one-channel floats, the input's size). The first
    // call after construction or restart returns the input.
    cv::Mat filter(const cv::Mat& mask);
    // Forgets the past samples and the clock; the tuning stays.
    void restart();

    // Hz; negative: measured from the wall clock between calls.
    float frequency = -1.0f;
    // The filter's own time in seconds, advanced by 1 / frequency per call.
    double timestamp = 0.0;
    double last_wall_time = 0.0;
    // Hz, from successive timestamps.
    double rate = 1.0;
    cv::Mat min_cutoff;
    float beta = 2.0f;
    float d_cutoff = 1.0f;
    // Negative: no previous call.
    double last_timestamp = -1.0;

private:
    struct stage {
        cv::Mat previous;
        bool initialised = false;
    };
    stage m_value;
    stage m_derivative;
};

} // namespace zvl::nn
