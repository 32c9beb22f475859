#pragma once

// The heart rate of the first tracked face from its skin colour: each frame
// the mean Lab hue angle at fixed head-mesh points is fed to an estimator,
// which warms up over ten seconds; the published progress rises to 99 until
// the first rate is known, then reads 100. Losing the face starts over.
// Runs in the post-processing stage, where the face carries its fitted mesh.

#include <zvl/platform/steady_clock.hpp>
#include <zvl/recognizer/internal/features/face/input_warning.hpp>
#include <zvl/recognizer/internal/features/face/pulse_estimator.hpp>
#include <zvl/recognizer/internal/features/feature_base.hpp>

#include <memory>
#include <optional>

namespace zvl {
class face_data;
class full_image_t;
} // namespace zvl

namespace zvl::features {

// The mean over all sample points of atan2(b, a) of the Lab colour (8-bit,
// offsets kept) of the stored camera pixel each point projects onto; points
// outside the image add nothing but still count. Nothing when the face's
// vertex list lacks a sampled vertex.
std::optional<double> skin_hue(const face_data& face, const full_image_t& image);

class pulse final : public base<pulse> {
public:
    explicit pulse(const platform::steady_clock_source& clock = platform::system_steady_clock())
        : base("pulse"), m_clock(clock)
    {}

protected:
    void postprocess_impl(frame_data& frame, frame_data& other) override;

private:
    // Milliseconds of the clock (microsecond resolution).
    double now_ms() const;

    const platform::steady_clock_source& m_clock;
    std::unique_ptr<pulse_estimator> m_estimator;
    double m_start_ms = 0.0;
    float m_pulse = 0.f;
    input_warning m_warn;
};

} // namespace zvl::features
