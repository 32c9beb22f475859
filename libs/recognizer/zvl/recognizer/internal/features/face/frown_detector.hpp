#pragma once

// How far the closed lips of the first face bend down at the corners, traced
// in the lips mask along the darkest pixels of the camera image; written
// into units MouthFrownRight and MouthFrownLeft of the frame's action units.

#include <zvl/recognizer/internal/features/feature_base.hpp>

#include <span>
#include <utility>
#include <vector>

namespace cv {
class Mat;
}

namespace zvl::features {

// The points (column, row) of the line between closed lips, traced column
// by column from the row of the mouth corner; mask is 8-bit with 255 on the
// lips, colour is RGB of the same size.
std::vector<std::pair<int, int>> trace_lip_line(const cv::Mat& mask, const cv::Mat& colour, float corner_row);

// The weight 0..1 of a traced line: the mean slope of its two halves, the
// right one mirrored, with -0.05 giving 0 and -0.2 giving 1. Not a number
// when a half cannot be fitted.
float frown_weight(std::span<const std::pair<int, int>> line);

// Runs after the action units of the same frame; calls must not overlap.
class frown_detector final : public base<frown_detector> {
public:
    frown_detector() : base("frown_detector") {}

protected:
    void postprocess_impl(frame_data& frame, frame_data& next) override;
    void clean_impl() override { m_valid = false; }

private:
    float m_last = 0.f;
    bool m_valid = false;
};

} // namespace zvl::features
