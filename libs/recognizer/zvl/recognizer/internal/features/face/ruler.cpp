/*
 * Estimates the camera-to-face distance with a pinhole model, from pixel lengths and the field of
 * view. process_impl gathers one frame's measurements into a ruler_view, and ruler_state::update
 * turns them into a distance. Frontal frames also calibrate the face length that turned frames
 * rely on, so the state carries over from frame to frame.
 */
#include "zvl/recognizer/internal/features/face/ruler.hpp"

#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zvl::features {

namespace {

constexpr const char* short_face = "Ruler: face with fewer than 28 landmarks or 2 latents skipped";
constexpr std::size_t nose_bridge = 27, chin = 8;

float length(float dx, float dy) { return std::sqrt(dx * dx + dy * dy); }

} // namespace

std::optional<float> ruler_state::update(const ruler_view& v)
{
    // Dividing by 360 rather than 180 gives half the view angle: 60 degrees becomes pi / 6, with
    // tangent 0.577.
    const float t = std::tan(v.fov_degrees * std::numbers::pi_v<float> / 360.f);
    const double focal = double(v.longer_side) * 0.5;
    float estimate;
    std::optional<float> face_length;
    if (std::fabs(v.yaw) < frontal_yaw) {
        const double cos_yaw = double(std::cos(v.yaw));
        // Turning narrows the eye line by the cosine of the yaw, hence the factor. With 1280
        // pixels, 60 degrees, yaw 0 and eyes 100 pixels apart: 640 x 6.5 / (0.577 x 100), about
        // 72.
        estimate = float(focal * eye_distance * cos_yaw / (double(t) * double(v.eye_distance)));
        // A face 180 pixels long with eyes 100 apart measures 11.7; blended half and half with the
        // initial 10 it gives 10.85.
        face_length = float(double(m_face_length_smoothing) * m_face_length +
                            double(v.face_length) * eye_distance / double(v.eye_distance) * cos_yaw *
                                (1.0 - double(m_face_length_smoothing)));
    } else {
        estimate = float(focal * double(m_face_length) * 0.97 * double(std::cos(v.pitch)) /
                         (double(v.face_length) * double(t)));
    }
    // Must come before the state is written: a NaN blended into the smoothing would never leave
    // it.
    if (!std::isfinite(estimate))
        return std::nullopt;
    if (face_length && std::isfinite(*face_length))
        m_face_length = *face_length;
    if (m_distance < 0.1f)
        m_distance = estimate;
    else
        m_distance = float(double(estimate) * m_distance_smoothing + double(m_distance) * (1.0 - m_distance_smoothing));
    return estimate;
}

void ruler::process_impl(frame_data& frame)
{
    const auto* result = frame.find_event<zor_recognition_result>();
    const auto* image = frame.find_event<full_image_t>();
    if (!result || !image)
        return;
    if (result->faces.empty()) {
        m_warn(tag(), input_texts::no_faces);
        return;
    }
    const face_data& face = result->faces.front();
    if (face.landmarks.empty() || face.latents.empty())
        return;
    // Landmarks are flat x, y pairs, so reaching point 27 takes 56 values.
    if (face.landmarks.size() < 2 * (nose_bridge + 1) || face.latents.size() < 2) {
        m_warn(tag(), short_face);
        return;
    }
    const auto& eyes = frame.get_event<eye_position>();
    const image_format format = image->get_format();
    if (m_warn.empty_image(tag(), format))
        return;

    ruler_view view;
    view.longer_side = float(std::max(format.width, format.height));
    view.fov_degrees = format.fov ? *format.fov : float(default_fov);
    const point2d delta = eyes.points[15];
    view.eye_distance = length(delta.x, delta.y);
    const auto& l = face.landmarks;
    view.face_length = length(l[2 * nose_bridge] - l[2 * chin], l[2 * nose_bridge + 1] - l[2 * chin + 1]);
    view.pitch = face.latents[0];
    view.yaw = face.latents[1];
    if (!m_state.update(view))
        return;
    // The smoothed distance is published, not the single-frame estimate that update returns.
    frame.add_event(make_event<ruler_event>(m_state.distance()));
}

} // namespace zvl::features
