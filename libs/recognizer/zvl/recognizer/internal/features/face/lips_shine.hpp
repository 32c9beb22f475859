#pragma once

// The band of the lips on which a shine is drawn, as a mask at four times
// the lips mask's resolution, and the lips' brightness range in the camera
// image averaged over the last two measured frames.

#include "zvl/recognizer/internal/features/face/lip_curves.hpp"

#include <zvl/recognizer/internal/features/feature_base.hpp>

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>

namespace zvl {
class full_image_t;
class transformation;
} // namespace zvl

namespace zvl::features {

// Lowest and highest brightness (largest colour component) among the lips
// pixels of the camera image; (0, 0) when no lips pixel lies in it.
// mask_to_image maps lips-mask pixels to camera-image pixels.
std::pair<std::uint8_t, std::uint8_t> lips_brightness(const cv::Mat& lips, const full_image_t& image,
                                                      const transformation& mask_to_image);

// Stateful over frames (the brightness history and reused buffers): calls
// must not overlap.
class lips_shine final : public base<lips_shine> {
public:
    lips_shine();

protected:
    void process_impl(frame_data& frame) override;

private:
    // Draws the band into the event mask; false when the outline yields no
    // usable lines.
    bool draw_band(cv::Mat& band_mask);

    std::array<float, 30> m_arc_table_30{};
    std::array<float, 201> m_arc_table_201{};
    cv::Mat m_mask_copy;
    cv::Mat m_mask_x4;
    lip_split_buffers m_split;
    std::vector<cv::Point> m_band_polygon;
    std::vector<cv::Point> m_opening_polygon;
    std::array<std::pair<std::uint8_t, std::uint8_t>, 2> m_history{};
    int m_history_count = 0;
    int m_history_index = 0;
    float m_band_weight = 1.f;
};

} // namespace zvl::features
