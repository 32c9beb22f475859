#pragma once

// The colour of the visible teeth, measured in 8-bit Lab, and a camera
// image in which they are whitened toward a target shade.

#include <zvl/recognizer/internal/features/feature_base.hpp>

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace zvl::features {

// Lab bytes in OpenCV's 8-bit encoding.
using lab_tone = std::array<std::uint8_t, 3>;

struct teeth_mask_settings {
    float floor = 0.2f;
    float exponent = 0.7f;
};

// A target tone value as the effect sets it: converted to an integer toward
// zero, of which the low byte is used. None for a value that no int holds
// (not a number, infinite or out of range): the tone keeps its default.
std::optional<std::uint8_t> teeth_tone_byte(float value);

// The L gain that takes the measured L to the target: the full ratio when
// brightening, its square root otherwise.
float teeth_gain(float target_l, float measured_l);

// The L below which teeth pixels count as dark: the line through the two
// brightness bins around the 80 % share, taken at 90 %; 0 when the values
// do not spread over such bins.
float teeth_dark_cutoff(std::span<const float> values);

// The teeth mask (float, 0..1) weighted by each pixel's brightness among
// the teeth, reddish pixels dropped; unchanged when too few pixels are
// clearly teeth.
cv::Mat teeth_mask_improvement(const cv::Mat& mask, const cv::Mat& lab, const teeth_mask_settings& settings);

// The RGB crop recoloured toward the target and blended by the mask;
// pixels with mask 0 keep their bytes.
cv::Mat teeth_recolour(const cv::Mat& rgb, const cv::Mat& lab, const lab_tone& target, const cv::Mat& mask,
                       const std::array<int, 3>& measured);

class teeth_tone final : public base<teeth_tone> {
public:
    teeth_tone() : base("TeethTone") {}

protected:
    void process_impl(frame_data& frame) override;
};

} // namespace zvl::features
