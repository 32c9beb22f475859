#pragma once

// Where the teeth part in the camera image: the measurement that the braces
// animation fits its jaws to. Render thread; stateless apart from the
// caller's workspace.

#include "zvl/scene/internal/animation/mask_contours.hpp"

#include <zvl/types/frame_results.hpp>

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace zvl {

class full_image_t;

struct image_point {
    float x = 0.f;
    float y = 0.f;
};

// The upper and lower ends of the gap between the teeth, in the camera
// image's upright pixels.
struct braces_gap {
    image_point upper;
    image_point lower;
};

// What one braces animation keeps from frame to frame so that measuring a
// frame of the size before allocates nothing: the mask warped into the
// camera image, its contours, the camera image's RGB copy and the
// intensity profiles.
struct braces_workspace {
    cv::Mat mask;
    mask_contours contours;
    std::vector<std::uint8_t> rgb;
    std::vector<double> profile;
    std::vector<double> detrended;
    std::vector<double> smoothed;
};

// landmarks: the face's 68 (x, y) pairs in the camera image's upright
// pixels; fewer throws std::invalid_argument. teeth: the teeth mask of the
// frame, warped into those pixels (flipped for a mirrored image). The
// camera image is read only when one lip contour spans the mouth; the
// workspace's rgb holds its RGB copy then. Throws std::runtime_error
// "Unsupported image type" for an image that is neither 8-bit interleaved
// nor YUV, and "Invalid plane number." for one without planes.
braces_gap measure_braces_gap(std::span<const float> landmarks, const byte_mask& teeth, const full_image_t& image,
                              braces_workspace& work);

} // namespace zvl
