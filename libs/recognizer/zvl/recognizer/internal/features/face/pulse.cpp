/*
 * Estimates a pulse from the colour of the facial skin over time. For each frame the hue at fixed
 * head-mesh points is sampled from the camera image and handed to the estimator with the
 * milliseconds since its first sample. The event carries the latest pulse or, until there is one,
 * a progress figure. Losing the face discards the estimator, so the next face starts again at time
 * zero.
 */
#include "zvl/recognizer/internal/features/face/pulse.hpp"

#include "zvl/recognizer/internal/features/face/camera_pixels.hpp"
#include "zvl/recognizer/internal/features/face/pulse_points.hpp"

#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zvl::features {

namespace {

constexpr const char* short_vertices = "pulse: face without the head-mesh vertices skipped";
// Highest vertex index the size check allows for: with three floats per vertex, a face needs at
// least 3 * 3098 = 9294 floats.
constexpr std::size_t max_point = 3097;

// clip = m · v for a column-major 4x4 matrix.
std::array<double, 4> transform4(const std::array<float, 16>& m, const std::array<double, 4>& v)
{
    std::array<double, 4> r{};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            r[row] += double(m[col * 4 + row]) * v[col];
    return r;
}

double lab_hue(const std::array<std::uint8_t, 3>& rgb)
{
    cv::Mat pixel(1, 1, CV_8UC3, cv::Scalar(rgb[0], rgb[1], rgb[2]));
    cv::Mat lab;
    cv::cvtColor(pixel, lab, cv::COLOR_RGB2Lab);
    const auto v = lab.at<cv::Vec3b>(0, 0);
    // Both bytes are non-negative, so the angle lies between 0 and pi/2; a neutral grey, stored as
    // 128 and 128, gives pi/4.
    return std::atan2(double(v[2]), double(v[1]));
}

} // namespace

std::optional<double> skin_hue(const face_data& face, const full_image_t& image)
{
    if (face.vertices.size() < 3 * (max_point + 1))
        return std::nullopt;
    const image_format format = image.get_format();
    const double w = format.width, h = format.height;
    const auto& cam = face.camera_position;
    double sum = 0.0;
    for (std::uint16_t index : pulse_points) {
        const float* v = face.vertices.data() + 3 * std::size_t(index);
        const auto clip = transform4(cam.projection, transform4(cam.model_view, {v[0], v[1], v[2], 1.0}));
        // Maps -1..1 to pixels: a ratio of 0.5 at width 640 gives column 480. The row has the
        // opposite sign because image rows grow downward.
        const double col = (0.5 + 0.5 * clip[0] / clip[3]) * w;
        const double row = (0.5 - 0.5 * clip[1] / clip[3]) * h;
        // Written as a negation so that NaN from a division by zero is skipped too, before the
        // casts to int.
        if (!(col >= 0.0 && col < w && row >= 0.0 && row < h))
            continue;
        sum += lab_hue(camera_pixel_rgb(image, int(col), int(row)));
    }
    return sum / double(pulse_point_count);
}

double pulse::now_ms() const
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(m_clock.now().time_since_epoch()).count();
    // The integer division drops everything below a microsecond: 1234567 ns become 1234 and then
    // 1.234 ms.
    return double(ns / 1000) / 1000.0;
}

void pulse::postprocess_impl(frame_data& frame, frame_data&)
{
    const auto* result = frame.find_event<zor_recognition_result>();
    if (!result || result->faces.empty() || result->faces.front().detected == 0) {
        m_estimator.reset();
        return;
    }
    const auto& image = frame.get_event<full_image_t>();
    const image_format format = image.get_format();
    // An empty image, like missing vertices below, skips the frame but keeps the estimator and its
    // time base.
    if (m_warn.empty_image(tag(), format))
        return;
    const auto hue = skin_hue(result->faces.front(), image);
    if (!hue) {
        m_warn(tag(), short_vertices);
        return;
    }

    const double now = now_ms();
    // The first hue both creates the estimator and is added to it at t = 0.
    if (!m_estimator) {
        m_estimator = std::make_unique<pulse_estimator>(*hue);
        m_start_ms = now;
        m_pulse = 0.f;
    }
    const double t = now - m_start_ms;
    if (const auto estimate = m_estimator->add(t, *hue)) {
        // An estimate of 72.8 is reported as 72; one below 1 leaves the previous pulse standing.
        const int whole = int(*estimate);
        if (whole > 0)
            m_pulse = float(whole);
    }

    pulse_value value;
    value.value = m_pulse;
    // Progress grows by one per 100 ms, so 4000 ms give 40. It is held at 99 until a pulse is
    // found, and 100 means one is present.
    value.progress =
        m_pulse != 0.f ? std::int16_t{100} : std::int16_t(std::clamp(std::trunc(t * 100.0 / 10000.0), 0.0, 99.0));
    frame.add_event(make_event<pulse_event>(value));
}

} // namespace zvl::features
