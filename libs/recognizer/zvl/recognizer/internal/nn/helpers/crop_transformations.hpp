#pragma once

// Transformations from the camera image onto the input of a face network: a
// rectangle around chosen landmarks with the face's roll undone, or four
// landmarks pinned to fixed places. Pure functions; any thread.

#include <zvl/types/transformation.hpp>

#include <array>
#include <cstdint>
#include <vector>

namespace zvl {
class full_image_t;
class zor_recognition_result;
} // namespace zvl

namespace zvl::nn {

// Four corner points x0, y0, ..., x3, y3: (left, top), (left, bottom),
// (right, bottom), (right, top).
using crop_corners = std::array<float, 8>;
// Divisors of the box's extent added on the left, right, top and bottom.
using crop_margins = std::array<float, 4>;

// The turn by angle degrees (positive counter-clockwise on screen, y down)
// about (cx, cy).
transformation make_rotation_transformation(float angle, float cx, float cy);

// The image turned by the roll angle about its centre, then the bounding
// rectangle of the corners (in the turned frame) fitted onto the width x
// height crop, mirrored left to right when flip is set. An image that is
// neither interleaved nor YUV throws std::runtime_error "Unsupported image
// type".
transformation make_crop_transformation(float roll, const full_image_t& image, const crop_corners& corners,
                                        std::int32_t width, std::int32_t height, bool flip);

// Landmarks 36, 45, 48 and 54 of the first face pinned to fixed places of a
// width x height crop, after the result's own transformation. A result
// without such landmarks throws std::invalid_argument.
transformation make_landmark_crop_transformation(const zor_recognition_result& result, std::uint32_t width,
                                                 std::uint32_t height);

// The crop rectangle, in the frame turned by minus the roll angle about the
// image centre, around the points (x, y pairs; only those listed, or all
// when the list is empty), grown by the margins and widened or heightened
// to the aspect (width / height). Corners are truncated to whole numbers.
// An index beyond the points throws std::out_of_range.
crop_corners face_crop_corners(const std::vector<float>& points, float image_width, float image_height,
                               const crop_margins& margins, const std::vector<std::int32_t>& indices, float roll,
                               float aspect);

// make_crop_transformation of the face_crop_corners for a width x height
// input.
transformation make_face_crop_transformation(const full_image_t& image, const std::vector<float>& points,
                                             std::uint32_t width, std::uint32_t height, const crop_margins& margins,
                                             float roll, const std::vector<std::int32_t>& indices, bool mirror);

} // namespace zvl::nn
