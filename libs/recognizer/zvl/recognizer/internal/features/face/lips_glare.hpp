#pragma once

// Bright highlights on the lips: a glare mask over the camera image (a
// sigmoid of each lip pixel's brightness relative to the smoothed brightest
// one) and that brightness itself.

#include <zvl/recognizer/internal/features/feature_base.hpp>

#include <cstdint>

namespace zvl::features {

// The sigmoid's shape, from the effect's parameters.
struct glare_shape {
    float midpoint = 0.95f; // brightness ratio at which it crosses one half
    float steepness = 0.5f; // times 100
    float exponent = 0.5f;  // applied to the sigmoid
};

// The glare byte of a lip pixel with brightness v and mask byte m, against
// the maximum brightness.
std::uint8_t glare_value(float v, std::uint8_t m, int max_brightness, const glare_shape& shape);

// The smoothed maximum: the first measurement as is, later ones a tenth of
// the way, truncated. state < 0 means none.
int smooth_max_brightness(int measured, int state);

class lips_glare final : public base<lips_glare> {
public:
    lips_glare() : base("LipsGlare") {}

protected:
    void process_impl(frame_data& frame) override;
    void clean_impl() override { m_max_brightness = -1; }

private:
    std::int32_t m_max_brightness = -1;
};

} // namespace zvl::features
