#pragma once

#include <zvl/types/transformation.hpp>

#include <cstdint>

namespace zvl {

class full_image_t;

// How two rectangles of different shapes are matched: by the ratio of their
// widths, of their heights, by the smaller ratio (the first rectangle stays
// whole, the second is cropped) or by the larger (the second stays whole).
// Any other value scales by 1.
enum class fit_mode : std::uint8_t { fit_width = 0, fit_height = 1, fit_inside = 2, fill = 3 };

// v itself unless it lies strictly within v * tolerance of its nearest
// integer or of one of a fixed list of simple ratios (3/2, 2, 4/3, ...),
// which is then returned instead; the integer is tried first.
float snap_aspect_ratio(float v, float tolerance);

// Nudges two lengths (a of the first rectangle, b of the second) by at most
// a few pixels so that their ratio becomes an integer or a simple ratio.
// Lengths that are not positive are left alone.
void snap_size_ratio(std::int32_t& a, std::int32_t& b);

// Crops both rectangles about their centres to one common aspect ratio; a
// zero width or height in either leaves both unchanged. When a fitted
// rectangle does not fit 32 bits, throws std::invalid_argument and leaves
// both unchanged.
void fit_rects_aspect_ratio(pixel_rect& first, pixel_rect& second, fit_mode mode);

struct fitted_image_transformation {
    // The camera image's upright basis into the target's pixels.
    transformation transform;
    // The part of the target rectangle that the image covers.
    pixel_rect rect;
};

// Fits the camera image's upright basis rectangle, turned by angle degrees
// relative to the image's face orientation, into (0, 0, width, height).
// A valueless image throws std::runtime_error "Unsupported image type".
fitted_image_transformation make_fitted_image_transformation(const full_image_t& image, std::int32_t width,
                                                             std::int32_t height, std::int32_t angle, fit_mode mode);

// Pixels of the image rectangle into the normalised device coordinates of
// the surface rectangle (y up, -1..1 across the surface), both fitted to a
// common aspect ratio first.
transformation make_ndc_transformation(const pixel_rect& surface, const pixel_rect& image, fit_mode mode);

} // namespace zvl
