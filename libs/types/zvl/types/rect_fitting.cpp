#include "zvl/types/rect_fitting.hpp"

#include "zvl/types/full_image.hpp"
#include "zvl/types/internal/wide_coordinates.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace zvl {

namespace {

// Tried in this order; the first one close enough wins.
constexpr float simple_ratios[] = {1.5f,  2.f,  1.3333334f, 2.5f, 1.6666666f, 1.25f, 3.f,       1.2f, 3.5f, 2.3333333f,
                                   1.75f, 1.4f, 1.1666666f, 4.f,  2.6666667f, 1.6f,  1.1428572f};

// Scales below this are snapped through their reciprocal.
constexpr float reciprocal_snap_below = 0.9f;
constexpr float ratio_tolerance = 0.01f;

// Lengths and positions are worked out in 64 bits.
using length = std::int64_t;
using wide::round_half_away;

float scale_of(const pixel_rect& first, const pixel_rect& second, fit_mode mode)
{
    float by_width = float(second.width) / float(first.width);
    float by_height = float(second.height) / float(first.height);
    switch (mode) {
    case fit_mode::fit_width:
        return by_width;
    case fit_mode::fit_height:
        return by_height;
    case fit_mode::fit_inside:
        return std::min(by_width, by_height);
    case fit_mode::fill:
        return std::max(by_width, by_height);
    default:
        return 1.f;
    }
}

float snapped_scale(float s)
{
    if (s >= reciprocal_snap_below)
        return snap_aspect_ratio(s, ratio_tolerance);
    float inverse = 1.f / s;
    float g = snap_aspect_ratio(inverse, ratio_tolerance);
    return g != inverse ? 1.f / g : s;
}

// The rectangle of the given size about r's centre.
pixel_rect recentred(const pixel_rect& r, length width, length height)
{
    const length x = length(r.x) + r.width / 2 - width / 2;
    const length y = length(r.y) + r.height / 2 - height / 2;
    return wide::narrow_rect(x, y, width, height, "fitted");
}

// The search of snap_size_ratio keeps one best candidate per target ratio.
struct candidate {
    float target;
    float error;
    length i = 0;
    length j = 0;

    void offer(float r, length ci, length cj, length den)
    {
        float e = std::fabs(r - target);
        if (e < error && e * float(den) < 1.f) {
            error = e;
            i = ci;
            j = cj;
        }
    }
};

// snap_size_ratio on lengths of the 64-bit fit.
void snap_lengths(length& a, length& b)
{
    // A length of zero or less has no ratio to snap (the division below would
    // be by zero).
    if (a <= 0 || b <= 0)
        return;
    // num / den is at least 0.9 either way.
    bool first_is_num = float(b) < reciprocal_snap_below * float(a);
    length& num = first_is_num ? a : b;
    length& den = first_is_num ? b : a;

    float f = float(num) / float(den);
    float g = std::round(f);
    float h = snap_aspect_ratio(f, 3.f / float(std::min(num, den)));
    if (h == f)
        h = g;
    candidate by_integer{g, std::fabs(f - g)};
    candidate by_ratio{h, std::fabs(f - h)};
    if (std::min(by_integer.error, by_ratio.error) * float(den) < 1.f)
        return;

    length max_i = 2 / static_cast<length>(g);
    length max_j = std::min<length>(2, num - 1);
    for (length i = 0; i <= max_i && i < den; ++i) {
        for (length j = 0; j <= max_j; ++j) {
            float r = float(num - j) / float(den - i);
            by_integer.offer(r, i, j, den);
            by_ratio.offer(r, i, j, den);
        }
    }
    const candidate& best = (by_integer.i != 0 || by_integer.j != 0) ? by_integer : by_ratio;
    den -= best.i;
    num -= best.j;
}

} // namespace

float snap_aspect_ratio(float v, float tolerance)
{
    float nearest = std::round(v);
    if (nearest * tolerance > std::fabs(v - nearest))
        return nearest;
    for (float c : simple_ratios)
        if (c * tolerance > std::fabs(v - c))
            return c;
    return v;
}

void snap_size_ratio(std::int32_t& a, std::int32_t& b)
{
    // Positive lengths only shrink, so they stay in 32 bits.
    length wide_a = a, wide_b = b;
    snap_lengths(wide_a, wide_b);
    a = std::int32_t(wide_a);
    b = std::int32_t(wide_b);
}

void fit_rects_aspect_ratio(pixel_rect& first, pixel_rect& second, fit_mode mode)
{
    if (second.width == 0 || first.width == 0 || second.height == 0 || first.height == 0)
        return;
    float s = snapped_scale(scale_of(first, second, mode));

    length bw = std::min<length>(second.width, round_half_away(float(first.width) * s));
    length bh = std::min<length>(second.height, round_half_away(float(first.height) * s));
    length aw = std::clamp<length>(round_half_away(float(bw) / s), 1, std::max(1, first.width));
    length ah = std::clamp<length>(round_half_away(float(bh) / s), 1, std::max(1, first.height));
    snap_lengths(aw, bw);
    snap_lengths(ah, bh);

    // Both are worked out before either is written, so a refusal leaves
    // the caller's rectangles as they were.
    const pixel_rect fitted_first = recentred(first, aw, ah);
    const pixel_rect fitted_second = recentred(second, bw, bh);
    first = fitted_first;
    second = fitted_second;
}

fitted_image_transformation make_fitted_image_transformation(const full_image_t& image, std::int32_t width,
                                                             std::int32_t height, std::int32_t angle, fit_mode mode)
{
    // get_format throws "Unsupported image type" for a valueless image.
    // Both angles are the caller's: their difference may not fit 32 bits.
    std::int64_t face_orientation = image.get_format().face_orientation;
    auto relative = std::int32_t(((std::int64_t{angle} - face_orientation) % 360 + 360) % 360);

    pixel_rect src = image.full_roi;
    pixel_rect dst{0, 0, width, height};
    bool quarter = relative != 0 && relative != 180;
    auto swap_axes = [](pixel_rect& r) {
        std::swap(r.x, r.y);
        std::swap(r.width, r.height);
    };
    if (quarter)
        swap_axes(src);
    fit_rects_aspect_ratio(src, dst, mode);
    if (quarter)
        swap_axes(src);
    return {transformation(src, dst, static_cast<transformation::rotate_t>(relative), false, false), dst};
}

transformation make_ndc_transformation(const pixel_rect& surface, const pixel_rect& image, fit_mode mode)
{
    pixel_rect fitted_image = image;
    pixel_rect fitted_surface = surface;
    fit_rects_aspect_ratio(fitted_image, fitted_surface, mode);
    transformation image_to_surface(fitted_image, fitted_surface, transformation::deg_0, false, false);
    transformation surface_to_ndc(surface, {-1, -1, 2, 2}, transformation::deg_0, false, true);
    return image_to_surface >> surface_to_ndc;
}

} // namespace zvl
