/*
 * Blends each mask pixel with its last output, by a weight that follows the pixel's own speed.
 * filter smooths the rate of change, turns it into a cutoff frequency per pixel and that into
 * alpha, the share of the new sample. Both stages and the clock carry over between calls, so masks
 * must arrive in order and at the constructor's size.
 */
#include "zvl/recognizer/internal/nn/mask_one_euro_filter.hpp"

#include <opencv2/core.hpp>

#include <chrono>
#include <numbers>

namespace zvl::nn {

namespace {

double wall_seconds()
{
    using namespace std::chrono;
    return static_cast<double>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) / 1e6;
}

} // namespace

mask_one_euro_filter::mask_one_euro_filter(int rows, int cols)
    : last_wall_time(wall_seconds()), min_cutoff(rows, cols, CV_32FC1, cv::Scalar(1e-6f))
{}

void mask_one_euro_filter::restart()
{
    timestamp = 0.0;
    last_wall_time = 0.0;
    last_timestamp = -1.0;
    m_value.initialised = false;
    m_derivative.initialised = false;
}

cv::Mat mask_one_euro_filter::filter(const cv::Mat& x)
{
    float f = frequency;
    if (f < 0.f) {
        f = static_cast<float>(1.0 / (wall_seconds() - last_wall_time));
        last_wall_time = wall_seconds();
    }
    const double t = timestamp;
    if (t != last_timestamp && t >= 0.0 && last_timestamp >= 0.0)
        rate = 1.0 / (t - last_timestamp);
    last_timestamp = t;
    const float te = static_cast<float>(1.0 / rate);

    cv::Mat dx = cv::Mat::zeros(x.size(), x.type());
    if (m_value.initialised)
        dx = (x - m_value.previous) * rate;

    cv::Mat edx;
    if (!m_derivative.initialised) {
        edx = dx;
        m_derivative.initialised = true;
    } else {
        // At 30 Hz and d_cutoff 1 this is 1 / (0.159 x 30 + 1), about 0.17.
        const float a_d = 1.0f / ((1.0f / (d_cutoff * 6.2831855f)) / te + 1.0f);
        edx = a_d * dx + (1.0f - a_d) * m_derivative.previous;
    }
    m_derivative.previous = edx;

    // A still pixel keeps the tiny min_cutoff and hardly moves; with beta 2 a smoothed speed of
    // 0.5 per second gives about 1 Hz, so alpha 0.17 at 30 Hz.
    const cv::Mat cutoff = min_cutoff + beta * cv::abs(edx);
    cv::Mat alpha;
    // alpha = 1 / (1 + (1 / (2 pi cutoff)) / te)
    cv::divide(1.0, cutoff * (2.0f * std::numbers::pi_v<float>), alpha);
    alpha = alpha / te + 1.0f;
    cv::divide(1.0, alpha, alpha);

    cv::Mat result;
    if (!m_value.initialised) {
        result = x.clone();
        m_value.initialised = true;
    } else {
        cv::Mat one_minus = 1.0f - alpha;
        result = alpha.mul(x) + one_minus.mul(m_value.previous);
    }
    // The returned matrix shares its pixels with the stored one, so a caller that writes into it
    // changes the next call's past.
    m_value.previous = result;
    timestamp += 1.0 / f;
    return result;
}

} // namespace zvl::nn
