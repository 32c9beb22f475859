#pragma once

// Curve operations on the outline of the upsampled lips mask: splitting a
// closed outline at the mouth corners into an upper and a lower line,
// resampling by relative arc length, symmetrising about the chord, raised
// cosine smoothing and prolonging an inner lip line to the outer corners.
// Pixel coordinates, y down, float arithmetic; none of them fails.

#include <opencv2/core/types.hpp>

#include <span>
#include <utility>
#include <vector>

namespace zvl::features {

using curve = std::vector<cv::Point2f>;
using line_pair = std::pair<curve, curve>; // (upper, lower)

// Working memory of the split, kept by its owner between frames.
struct lip_split_buffers {
    std::vector<cv::Point> sorted_contour;
    std::vector<int> corner_labels;
    curve line_a;
    curve line_b;
};

// s_0 = 0 and each step adds its length, all divided by the total; all 0
// for a curve without length.
std::vector<float> relative_arc_lengths(std::span<const cv::Point2f> points);

// Piecewise-linear lookup of each query in the ascending table t with
// values v; entry 0 starts at v_0, the others at 0, and a query above the
// table keeps its start value. A step of no width takes its end value.
std::vector<float> interpolate_by_table(std::span<const float> queries, std::span<const float> table,
                                        std::span<const float> values);

// One point per table entry at that relative arc position.
curve resample_by_table(std::span<const cv::Point2f> points, std::span<const float> table);

// As many points as reference has, each on target at the relative arc
// position its reference point has on reference.
curve resample_at_positions_of(std::span<const cv::Point2f> reference, std::span<const cv::Point2f> target);

// Every point keeps its place along the chord between the end points and
// takes the mean of its own offset from the chord and that of its mirror
// partner. Curves whose ends coincide come back unchanged.
curve symmetrize_about_chord(std::span<const cv::Point2f> points);

// Raised-cosine window of half-width a over the points a + 1 .. n - a - 1;
// the others keep their values.
curve smooth_raised_cosine(std::span<const cv::Point2f> points, int a);

// The inner line prolonged toward the outer start F and end B at its own
// point density, or a copy when there is no room on either side.
curve extend_to_corners(std::span<const cv::Point2f> inner, cv::Point2f start, cv::Point2f end);

// (upper, lower) lines of a closed outline, each from the left to the right
// corner; both empty when the outline cannot be split.
line_pair split_lip_contour(std::span<const cv::Point> contour, lip_split_buffers& buffers);

} // namespace zvl::features
