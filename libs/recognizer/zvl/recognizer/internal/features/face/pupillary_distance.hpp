#pragma once

// The distance between the centres of the two irises in millimetres, taking
// the visible iris diameter as 12 mm: a circle is fitted to the iris
// boundary pixels of each eye (marked both in the iris and the eye-white
// masks and not covered by face skin) in camera-image pixels.

#include <zvl/recognizer/internal/features/face/input_warning.hpp>
#include <zvl/recognizer/internal/features/feature_base.hpp>

#include <opencv2/core/mat.hpp>

#include <vector>

namespace zvl::features {

struct circle_fit {
    float radius = -1.f;
    float x = -1.f;
    float y = -1.f;
};

// Mean distance of the points to the centre.
float mean_distance(const std::vector<cv::Point2f>& points, cv::Point2f centre);

// A circle through the points: their mean and mean distance, then ten
// rounds moving the centre by the mean offset of each point from its
// projection onto the circle. (-1, -1, -1) for no points.
circle_fit fit_circle(const std::vector<cv::Point2f>& points);

struct iris_measurement {
    float radius_sum = -1.f;
    float centre_distance = -1.f;
};

// The two circles from float masks of one size (values 0..1): face skin,
// left and right iris, left and right corneosclera. A pixel marked for both
// eyes counts for the left one. (-1, -1) unless both radii are positive.
// The masks are binarised in place.
iris_measurement get_i_size(cv::Mat& skin, cv::Mat& left_iris, cv::Mat& right_iris, cv::Mat& left_sclera,
                            cv::Mat& right_sclera);

class pupillary_distance final : public base<pupillary_distance> {
public:
    pupillary_distance() : base("PupillaryDistance") {}

    static constexpr float iris_diameter_mm = 12.f;

protected:
    void process_impl(frame_data& frame) override;

private:
    input_warning m_warn;
};

} // namespace zvl::features
