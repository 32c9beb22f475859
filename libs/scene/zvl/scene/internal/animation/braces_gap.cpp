#include "zvl/scene/internal/animation/braces_gap.hpp"

#include <zvl/types/feature_image_helpers.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/rect_fitting.hpp>
#include <zvl/types/transformation.hpp>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace zvl {

namespace {

struct point2 {
    double x = 0.0;
    double y = 0.0;
};

point2 operator+(point2 a, point2 b) { return {a.x + b.x, a.y + b.y}; }
point2 operator-(point2 a, point2 b) { return {a.x - b.x, a.y - b.y}; }
point2 operator*(double s, point2 a) { return {s * a.x, s * a.y}; }
double dot(point2 a, point2 b) { return a.x * b.x + a.y * b.y; }
double length(point2 a) { return std::sqrt(dot(a, a)); }

image_point to_image(point2 p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }

// 68 landmark pairs.
constexpr std::size_t k_landmark_floats = 136;
constexpr std::uint8_t k_mask_threshold = 127;
// Heights along the mouth line closer than this (pixels) to its ends count
// as reaching them.
constexpr double k_end_margin = 30.0;
constexpr double k_min_scan = 3.0;
// Profiles on each side of the scan line, two pixels apart.
constexpr int k_side_profiles = 10;

// The mouth's vertical line: c the lower lip's inner middle, v its unit
// upward direction (e itself when shorter than a pixel) and h the lips'
// distance along it.
struct mouth_line {
    point2 c;
    point2 e;
    point2 v;
    double h = 0.0;

    point2 at(double height) const { return c + height * v; }
    point2 default_upper() const { return c + 1.05 * e; }
    point2 default_lower() const { return c - 0.05 * e; }
};

mouth_line mouth_of(std::span<const float> landmarks)
{
    auto point = [&](std::size_t i) { return point2{landmarks[2 * i], landmarks[2 * i + 1]}; };
    point2 u = point(39) - point(42);
    if (const double lu = length(u); lu >= 1.0)
        u = (1.0 / lu) * u;
    const point2 d = point(62) - point(66);
    mouth_line m;
    m.c = point(66);
    m.e = d - dot(d, u) * u;
    const double le = length(m.e);
    m.v = le >= 1.0 ? (1.0 / le) * m.e : m.e;
    m.h = dot(m.e, m.v);
    return m;
}

// A contour that crosses the mouth line: the heights of its crossings and
// its size.
struct crossing {
    double low = 0.0;
    double high = 0.0;
    std::size_t points = 0;
};

// The contour's points as floats, smoothed once as a closed ring when it
// has three or more.
point2 ring_point(std::span<const cv::Point> contour, std::size_t i)
{
    const std::size_t n = contour.size();
    auto raw = [&](std::size_t k) {
        return point2{static_cast<double>(contour[k].x), static_cast<double>(contour[k].y)};
    };
    if (n < 3)
        return raw(i);
    return 0.25 * (raw((i + n - 1) % n) + 2.0 * raw(i) + raw((i + 1) % n));
}

bool crossings_of(std::span<const cv::Point> contour, const mouth_line& m, crossing& out)
{
    const std::size_t n = contour.size();
    auto side = [&](point2 p) { return (p.x - m.c.x) * m.v.y - (p.y - m.c.y) * m.v.x; };
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (side(ring_point(contour, (i + n - 1) % n)) * side(ring_point(contour, (i + 1) % n)) > 0.0)
            continue;
        const double height = dot(ring_point(contour, i) - m.c, m.v);
        out.low = any ? std::min(out.low, height) : height;
        out.high = any ? std::max(out.high, height) : height;
        any = true;
    }
    out.points = n;
    return any;
}

// The deepest strict interior minimum of the detrended, smoothed profile,
// or -1.
int deepest_dip(const std::vector<double>& profile, std::vector<double>& flat, std::vector<double>& smooth)
{
    const std::size_t count = profile.size();
    if (count < 3)
        return -1;
    const double first = profile.front(), last = profile.back();
    flat.resize(count);
    for (std::size_t j = 0; j < count; ++j)
        flat[j] = profile[j] - (first + static_cast<double>(j) * (last - first) / static_cast<double>(count - 1));
    smooth.assign(count, 0.0);
    for (std::size_t j = 1; j + 1 < count; ++j)
        smooth[j] = (flat[j - 1] + 2.0 * flat[j] + flat[j + 1]) / 4.0;
    int best = -1;
    for (std::size_t j = 1; j + 1 < count; ++j)
        if (smooth[j] < smooth[j - 1] && smooth[j] < smooth[j + 1] &&
            (best < 0 || smooth[j] < smooth[static_cast<std::size_t>(best)]))
            best = static_cast<int>(j);
    return best;
}

// One lip contour spans the mouth: the gap is the darkest line across the
// profiles that run from its lowest crossing towards its highest.
braces_gap scan_intensity(const mouth_line& m, double low, double high, const full_image_t& image, int width,
                          int height, braces_workspace& work)
{
    const point2 start = m.at(low);
    const point2 span = (high - low) * m.v;
    const double extent = length(span);
    if (extent < k_min_scan)
        return {to_image(start), to_image(m.default_lower())};

    image.validate_plane_number(0);
    const fitted_image_transformation fitted = make_fitted_image_transformation(
        image, width, height, static_cast<std::int32_t>(image.get_orientation()) * 90, fit_mode::fit_inside);
    const std::size_t needed = std::size_t{7} * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (work.rgb.size() < needed)
        work.rgb.resize(needed);
    const cv::Mat rgb =
        nn::transform_fullimg_rgb_into_buf(image, work.rgb.data(), width, height, fitted.transform, 0, 2);

    const point2 a = (1.0 / extent) * span;
    const point2 normal{a.y, -a.x};
    const auto count = static_cast<std::size_t>(extent) + 1;
    std::vector<double>& profile = work.profile;
    profile.resize(count);
    double sum = 0.0;
    int found = 0;
    for (int k = -k_side_profiles; k <= k_side_profiles; ++k) {
        std::fill(profile.begin(), profile.end(), 0.0);
        for (std::size_t j = 0; static_cast<double>(j) < extent; ++j) {
            const point2 at = start + (2.0 * k) * normal + static_cast<double>(j) * a;
            const int x = std::clamp(static_cast<int>(at.x + 0.5), 0, width - 1);
            const int y = std::clamp(static_cast<int>(at.y + 0.5), 0, height - 1);
            profile[j] = rgb.ptr<std::uint8_t>(y)[3 * x];
        }
        if (const int dip = deepest_dip(profile, work.detrended, work.smoothed); dip >= 0) {
            sum += dip;
            ++found;
        }
    }
    if (found == 0)
        return {to_image(start), to_image(m.default_lower())};
    const point2 gap = start + (sum / found) * a;
    return {to_image(gap), to_image(gap)};
}

} // namespace

braces_gap measure_braces_gap(std::span<const float> landmarks, const byte_mask& teeth, const full_image_t& image,
                              braces_workspace& work)
{
    if (landmarks.size() < k_landmark_floats)
        throw std::invalid_argument("braces need 68 face landmarks");
    const mouth_line m = mouth_of(landmarks);

    // The mask into the camera image's upright pixels, mirrored with the
    // image; the contour search takes the pixels above the threshold.
    const pixel_rect& roi = image.full_roi;
    const int width = roi.width, height = roi.height;
    const transformation to_pixels(roi, pixel_rect{0, 0, width, height}, transformation::deg_0, image.get_mirroring(),
                                   false);
    warp_image_by_transformation(work.mask, teeth, to_pixels, {0, 0, width, height});
    work.contours.find(work.mask, k_mask_threshold);

    // The two crossing contours with the most points, the larger first; the
    // earlier in the list wins a tie.
    std::array<crossing, 2> kept;
    std::size_t kept_count = 0;
    for (std::size_t i = 0; i < work.contours.size(); ++i) {
        crossing c;
        if (!crossings_of(work.contours[i], m, c))
            continue;
        if (kept_count == 0) {
            kept[0] = c;
        } else if (c.points > kept[0].points) {
            kept[1] = kept[0];
            kept[0] = c;
        } else if (kept_count == 1 || c.points > kept[1].points) {
            kept[1] = c;
        }
        kept_count = std::min<std::size_t>(kept_count + 1, 2);
    }

    const braces_gap fallback{to_image(m.default_upper()), to_image(m.default_lower())};
    if (kept_count == 0)
        return fallback;
    if (kept_count == 2) {
        const crossing& a = kept[0];
        const crossing& b = kept[1];
        if (a.low > b.high)
            return {to_image(m.at(a.low)), to_image(m.at(b.high))};
        if (b.low > a.high)
            return {to_image(m.at(b.low)), to_image(m.at(a.high))};
        if (b.high > a.high && a.low > b.low)
            return {to_image(m.at(a.high)), to_image(m.at(a.low))};
        if (a.high > b.high && b.low > a.low)
            return {to_image(m.at(b.high)), to_image(m.at(b.low))};
        return fallback;
    }
    const crossing& one = kept[0];
    const bool low_far = one.low > k_end_margin;
    const bool high_far = m.h - one.high > k_end_margin;
    if (low_far && high_far)
        return fallback;
    if (low_far)
        return {to_image(m.at(one.low)), fallback.lower};
    if (high_far)
        return {fallback.upper, to_image(m.at(one.high))};
    return scan_intensity(m, one.low, one.high, image, width, height, work);
}

} // namespace zvl
