/*
 * Builds a mask of the lip band that carries the shine and measures how bright the lips are in the
 * camera image. process_impl copies the lips mask, enlarges it four times and lets draw_band turn
 * its contours into upper and lower lines, which are filled as polygons straight into the event's
 * mask. Only when that succeeds does lips_brightness sample the camera through the mask at its
 * original size, and the result joins a two-entry history. The event is sent even if no band could
 * be drawn, with an all-zero mask.
 */
#include "zvl/recognizer/internal/features/face/lips_shine.hpp"

#include "zvl/recognizer/internal/features/face/camera_pixels.hpp"

#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace zvl::features {

namespace {

constexpr int upsampling = 4;
constexpr std::size_t min_line_points = 30;
// Each outer lip edge is pulled this share of the way to the inner edge.
constexpr float band_inset = 0.2f;
// The float nearest to 1.15 / 255.
constexpr float brightness_scale = 0.004509804f;
// Rows and columns at each edge of the lips mask that the brightness scan leaves out.
constexpr int border = 3;

// A line of 12 points becomes 30 evenly spaced, symmetrised ones; a line that already has 30 or
// more is returned as it is, without symmetrising.
curve densified(const curve& line, std::span<const float> table)
{
    return line.size() < min_line_points ? symmetrize_about_chord(resample_by_table(line, table)) : line;
}

curve pulled_toward(const curve& outer, const curve& inner)
{
    // The partner curve has as many points as outer, which is what allows the shared index below.
    // An outer point at y = 100 with its partner at y = 150 moves to 110.
    const curve partner = resample_at_positions_of(outer, inner);
    curve out(outer.size());
    for (std::size_t i = 0; i < outer.size(); ++i)
        out[i] = outer[i] - band_inset * (outer[i] - partner[i]);
    return smooth_raised_cosine(out, 3);
}

curve smoothed_inner(const curve& line)
{
    // Three passes with shrinking half-width: the wide one evens out the line, the narrow ones
    // soften what remains, also nearer to the ends.
    return smooth_raised_cosine(smooth_raised_cosine(smooth_raised_cosine(line, 5), 3), 1);
}

// The upper curve forward, then the lower one backward, truncated to whole
// pixels.
void polygon_of(const curve& upper, const curve& lower, std::vector<cv::Point>& out)
{
    out.clear();
    for (const auto& p : upper)
        out.emplace_back(static_cast<int>(p.x), static_cast<int>(p.y));
    // Both lines run from the left to the right corner, so walking the second one backward
    // continues the ring at the right corner instead of jumping across the mouth.
    for (auto it = lower.rbegin(); it != lower.rend(); ++it)
        out.emplace_back(static_cast<int>(it->x), static_cast<int>(it->y));
}

} // namespace

std::pair<std::uint8_t, std::uint8_t> lips_brightness(const cv::Mat& lips, const full_image_t& image,
                                                      const transformation& mask_to_image)
{
    const image_format format = image.get_format();
    const int width = static_cast<int>(format.width), height = static_cast<int>(format.height);
    const bool quarter_turn =
        format.orientation == camera_orientation::deg_90 || format.orientation == camera_orientation::deg_270;
    // The range starts inverted, so lowest stays above highest exactly when no pixel was sampled.
    int lowest = 255, highest = 0;
    for (int j = border; j <= lips.rows - 1 - border; ++j)
        for (int k = border; k <= lips.cols - 1 - border; ++k) {
            if (lips.at<std::uint8_t>(j, k) == 0)
                continue;
            const point2d p = mask_to_image * point2d{static_cast<float>(k), static_cast<float>(j)};
            int x = static_cast<int>(std::round(p.x)), y = static_cast<int>(std::round(p.y));
            // Tested before mirroring, which maps the valid range onto itself: with a width of
            // 640, x = 10 becomes 629.
            if (x < 0 || x >= width || y < 0 || y >= height)
                continue;
            if (format.require_mirroring)
                (quarter_turn ? y : x) = (quarter_turn ? height - 1 - y : width - 1 - x);
            const auto rgb = camera_pixel_rgb(image, x, y);
            const int v = *std::max_element(rgb.begin(), rgb.end());
            lowest = std::min(lowest, v), highest = std::max(highest, v);
        }
    if (lowest > highest)
        return {0, 0};
    return {static_cast<std::uint8_t>(lowest), static_cast<std::uint8_t>(highest)};
}

lips_shine::lips_shine() : base("LipsShine")
{
    for (std::size_t k = 0; k < m_arc_table_30.size(); ++k)
        m_arc_table_30[k] = static_cast<float>(k) / 29.f;
    for (std::size_t k = 0; k < m_arc_table_201.size(); ++k)
        m_arc_table_201[k] = static_cast<float>(k) / 200.f;
    // The table lookup gives 0 for a query above its end, so an entry beyond 1 would throw the
    // last point back to the curve's start.
    m_arc_table_201.back() = 1.f;
    m_split.sorted_contour.reserve(m_arc_table_201.size());
    m_split.corner_labels.assign(m_arc_table_201.size(), 0);
    m_split.line_a.reserve(m_arc_table_201.size());
    m_split.line_b.reserve(m_arc_table_201.size());
    // Each polygon holds an upper and a lower line of 201 points; reserving 402 avoids
    // reallocation in every frame.
    m_band_polygon.reserve(2 * m_arc_table_201.size());
    m_opening_polygon.reserve(2 * m_arc_table_201.size());
}

// Expects m_mask_x4 to hold the enlarged mask of the current frame and binarises it in place.
// Every false return comes before the first fill, so band_mask is then untouched.
bool lips_shine::draw_band(cv::Mat& band_mask)
{
    cv::threshold(m_mask_x4, m_mask_x4, 127, 255, cv::THRESH_BINARY);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(m_mask_x4, contours, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE, cv::Point(0, 0));
    if (contours.empty())
        return false;

    // The first contour serves as the outer outline; a second one, if present, is taken as the
    // edge of the mouth opening, and further ones are ignored.
    auto [upper, lower] = split_lip_contour(contours[0], m_split);
    if (upper.empty() || lower.empty())
        return false;
    upper = densified(upper, m_arc_table_30);
    lower = densified(lower, m_arc_table_30);

    curve inner_upper, inner_lower;
    if (contours.size() == 1) {
        // Closed mouth: both inner edges are the line between the lips.
        const curve lower_at = resample_at_positions_of(upper, lower);
        inner_upper.resize(upper.size());
        // An upper point at y = 40 and its lower partner at y = 60 give 50. With both inner lines
        // equal, the opening polygon encloses no area.
        for (std::size_t i = 0; i < upper.size(); ++i)
            inner_upper[i] = (upper[i] + lower_at[i]) / 2.f;
        inner_lower = inner_upper;
    } else {
        auto [iu, il] = split_lip_contour(contours[1], m_split);
        if (iu.empty() || il.empty())
            return false;
        // The inner lines are prolonged to the outer corners, so that band and opening taper
        // toward the same ends.
        const curve eu = extend_to_corners(densified(iu, m_arc_table_30), upper.front(), upper.back());
        const curve el = extend_to_corners(densified(il, m_arc_table_30), lower.front(), lower.back());
        if (eu.empty() || el.empty())
            return false;
        inner_upper = smoothed_inner(eu);
        inner_lower = smoothed_inner(el);
    }

    // Brings all four lines to 201 points, which lets the blending loop below use one index for
    // them.
    const auto final_curve = [&](const curve& c) {
        return symmetrize_about_chord(resample_by_table(c, m_arc_table_201));
    };
    curve shine_upper = final_curve(pulled_toward(upper, inner_upper));
    curve shine_lower = final_curve(pulled_toward(lower, inner_lower));
    const curve opening_upper = final_curve(inner_upper);
    const curve opening_lower = final_curve(inner_lower);
    if (shine_upper.empty() || shine_lower.empty() || opening_upper.empty() || opening_lower.empty())
        return false;
    for (std::size_t i = 0; i < shine_upper.size(); ++i) {
        // A weight of 1 keeps the pulled-in outer line, while 0 would collapse the band onto the
        // opening.
        shine_upper[i] = shine_upper[i] * m_band_weight + opening_upper[i] * (1.f - m_band_weight);
        shine_lower[i] = shine_lower[i] * m_band_weight + opening_lower[i] * (1.f - m_band_weight);
    }

    polygon_of(shine_upper, shine_lower, m_band_polygon);
    polygon_of(opening_upper, opening_lower, m_opening_polygon);
    // The order matters: the band is filled across the whole mouth first, then the opening is cut
    // out of it.
    cv::fillConvexPoly(band_mask, m_band_polygon, cv::Scalar(255), cv::LINE_8, 0);
    cv::fillConvexPoly(band_mask, m_opening_polygon, cv::Scalar(0), cv::LINE_8, 0);
    return true;
}

void lips_shine::process_impl(frame_data& frame)
{
    const auto* lips = frame.find_event<lips_mask_event>();
    if (!lips)
        return;
    const auto* image = frame.find_event<full_image_t>();
    if (!image)
        return;
    const int w = static_cast<int>(lips->width), h = static_cast<int>(lips->height);
    // Nothing to outline, or fewer bytes than the mask claims: no event.
    if (w == 0 || h == 0 || lips->mask.size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
        return;

    if (m_mask_copy.rows != h || m_mask_copy.cols != w)
        m_mask_copy.create(h, w, CV_8UC1);
    // Mat::create allocates rows without padding, so the whole mask can be copied in one run.
    std::copy_n(lips->mask.data(), static_cast<std::size_t>(w) * static_cast<std::size_t>(h), m_mask_copy.data);
    cv::resize(m_mask_copy, m_mask_x4, cv::Size(upsampling * w, upsampling * h), 0, 0, cv::INTER_CUBIC);

    auto event = make_event<lips_shine_mask>();
    event->width = static_cast<std::uint32_t>(upsampling * w);
    event->height = static_cast<std::uint32_t>(upsampling * h);
    event->aux_value = lips->aux_value;
    event->aux_flag = lips->aux_flag;
    // The mask is four times the lips mask, so is its transformation.
    event->transformation =
        lips->transformation >> transformation(static_cast<float>(upsampling), static_cast<float>(upsampling), 0.f, 0.f,
                                               transformation::deg_0, false, false);
    event->mask.assign(static_cast<std::size_t>(event->width) * event->height, 0);
    // Wraps the event's bytes, so drawing writes directly into the event; its mask must not be
    // resized until draw_band is done.
    cv::Mat band_mask(upsampling * h, upsampling * w, CV_8UC1, event->mask.data());

    const image_format format = image->get_format();
    const transformation mirror(image->full_roi, image->full_roi, transformation::deg_0, format.require_mirroring,
                                false);
    const transformation mask_to_image = lips->transformation.inverse() >> mirror >> image->basis_transform;

    if (draw_band(band_mask)) {
        // A frame without a band leaves the history alone, so the average covers the last frames
        // that were measured, not the last ones seen.
        m_history[static_cast<std::size_t>(m_history_index)] = lips_brightness(m_mask_copy, *image, mask_to_image);
        m_history_count = std::min(m_history_count + 1, 2);
        // Flips between 0 and 1, so the older entry is the one overwritten next. Filling starts at
        // slot 0, hence the first m_history_count entries are valid.
        m_history_index ^= 1;
        float lowest = 0.f, highest = 0.f;
        for (int i = 0; i < m_history_count; ++i) {
            lowest += m_history[static_cast<std::size_t>(i)].first;
            highest += m_history[static_cast<std::size_t>(i)].second;
        }
        // Averages and scales in one step: highest values of 200 and 100 give 300 * 0.004509804 /
        // 2 = 0.676, and a steady 255 gives 1.15.
        const float scale = brightness_scale / static_cast<float>(m_history_count);
        event->brightness_range = {lowest * scale, highest * scale};
    }
    frame.add_event(std::move(event));
}

} // namespace zvl::features
