#pragma once

// The gamma exponent that would bring the brightness of the eye whites to
// one half: measured from the camera pixels under the two corneosclera
// masks, smoothed over frames and published with every frame that has the
// masks.

#include <zvl/recognizer/internal/features/face/input_warning.hpp>
#include <zvl/recognizer/internal/features/feature_base.hpp>

#include <cstdint>

namespace zvl {
class full_image_t;
}

namespace zvl::features {

// ln(1/2) / ln(mean): the exponent e with mean^e = 1/2, in single precision.
// Not finite for a mean of 1.
float light_exponent(double mean);

// The value channel (largest of red, green, blue) of the stored camera pixel
// at (x, y), which lies inside the image. YUV pixels are converted with
// OpenCV's fixed YUV to RGB coefficients whatever the image's standard.
std::uint8_t camera_pixel_value(const full_image_t& image, int x, int y);

class light_correction final : public base<light_correction> {
public:
    light_correction() : base("light_correction") {}

    // Mask bytes above this mark eye white.
    static constexpr std::uint8_t mask_threshold = 128;
    // Weight of a new exponent once the first one is known.
    static constexpr float smoothing = 0.01f;

protected:
    void process_impl(frame_data& frame) override;
    void clean_impl() override
    {
        m_exponent = 1.f;
        m_first_pending = true;
    }

private:
    float m_exponent = 1.f;
    bool m_first_pending = true;
    input_warning m_warn;
};

} // namespace zvl::features
