#pragma once

// The key colour of a green screen: measured once from the camera image on
// the first frame after construction or clean, then published with every
// frame as blue, green, red in 0..1.

#include <zvl/recognizer/internal/features/face/input_warning.hpp>
#include <zvl/recognizer/internal/features/feature_base.hpp>

#include <opencv2/core/mat.hpp>

#include <array>
#include <optional>

namespace zvl::features {

// The median by brightness (sum of the channels; the upper middle of an
// even count) of the pixels of an RGB image whose HSV colour is green
// enough: hue 40..80 (80 to 160 degrees), saturation 51 or more, value 26
// or more. Blue, green, red divided by 255; black when no pixel qualifies.
std::array<float, 3> measure_key_color(const cv::Mat& rgb);

class chromakey final : public base<chromakey> {
public:
    chromakey() : base("Chromakey") {}

protected:
    void process_impl(frame_data& frame) override;
    void clean_impl() override { m_color.reset(); }

private:
    std::optional<std::array<float, 3>> m_color;
    input_warning m_warn;
};

} // namespace zvl::features
