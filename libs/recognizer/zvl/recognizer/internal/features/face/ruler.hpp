#pragma once

// The distance from the camera to the first tracked face, from the eye
// distance when the face looks straight at the camera and from the
// calibrated face length when it is turned, smoothed over frames. Units are
// those of the assumed real eye distance, 6.5 (centimetres).

#include <zvl/recognizer/internal/features/face/input_warning.hpp>
#include <zvl/recognizer/internal/features/feature_base.hpp>

#include <optional>

namespace zvl::features {

// One frame's measurements of the first face.
struct ruler_view {
    float longer_side = 0.f;  // max(width, height) of the camera image, pixels
    float fov_degrees = 60.f; // across the longer side
    float eye_distance = 0.f; // between the eye centres, pixels
    float face_length = 0.f;  // landmark 27 to landmark 8, pixels
    float pitch = 0.f;        // radians
    float yaw = 0.f;          // radians
};

// The camera-to-face distance, the face length calibration and the
// smoothing, apart from the frame data.
class ruler_state {
public:
    // Real eye distance, and the yaw below which the eye line is trusted.
    static constexpr float eye_distance = 6.5f;
    static constexpr float frontal_yaw = 0.1f;

    // The frame's estimate; nothing for a frame whose estimate is not finite
    // (a zero eye distance or face length), which leaves the state as it is.
    std::optional<float> update(const ruler_view& view);

    float distance() const noexcept { return m_distance; }
    float face_length() const noexcept { return m_face_length; }

private:
    float m_distance = 0.f; // below 0.1: not set yet
    float m_face_length = 10.f;
    float m_face_length_smoothing = 0.5f;
    float m_distance_smoothing = 0.5f;
};

class ruler final : public base<ruler> {
public:
    ruler() : base("Ruler") {}

    static constexpr double default_fov = 60.0;

protected:
    // Needs the eye-position record of the eyes feature when the first face
    // is tracked; its state survives clean.
    void process_impl(frame_data& frame) override;

private:
    ruler_state m_state;
    input_warning m_warn;
};

} // namespace zvl::features
