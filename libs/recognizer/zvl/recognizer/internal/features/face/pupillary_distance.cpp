/*
 * Measures how far apart the two iris centres are, using the iris size itself as the ruler.
 * process_impl resamples the iris, eye-white and optional skin masks onto one shared pixel grid, a
 * region of the camera image, and get_i_size reduces them to boundary points and fits a circle to
 * each eye. The ratio of centre distance to iris diameter is then scaled to millimetres. Frames
 * without a usable face, image or iris end early with no event, while an absent iris or eye-white
 * event raises an error.
 */
#include "zvl/recognizer/internal/features/face/pupillary_distance.hpp"

#include "zvl/recognizer/internal/recognizer_errors.hpp"

#include <zvl/types/event_pool.hpp>
#include <zvl/types/feature_image_helpers.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/zor_recognition_result.hpp>
#include <zvl/utils/errors.hpp>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace zvl::features {

namespace {

constexpr int fit_rounds = 10;
constexpr float skin_threshold = 0.2f;

void binarise(cv::Mat& m, float above)
{
    m.forEach<float>([above](float& v, const int*) { v = v > above ? 1.f : 0.f; });
}

// Pixels marked in both masks and not covered by skin.
cv::Mat eye_boundary(const cv::Mat& iris, const cv::Mat& sclera, const cv::Mat& skin)
{
    // Both inputs must already be binarised to 0 or 1, so a sum of 2 means marked in both.
    cv::Mat both = iris + sclera;
    both.forEach<float>([](float& v, const int*) { v = v >= 2.f ? 1.f : 0.f; });
    return both.mul(1.f - skin);
}

// The bounding box of a mask's pixels in the camera image, grown by one
// pixel for the resampling and clipped to the image.
cv::Rect mapped_bounds(const byte_mask& m, const transformation& to_image, int width, int height)
{
    // Undoes the mask's own transformation, then applies the image's, which takes mask pixels to
    // camera pixels. All four corners are needed because a rotation can make any of them the
    // extreme one.
    const transformation t = m.transformation.inverse() >> to_image;
    float min_x = std::numeric_limits<float>::max(), min_y = min_x, max_x = -min_x, max_y = -min_x;
    for (auto [x, y] :
         {std::pair{0.f, 0.f}, {float(m.width), 0.f}, {0.f, float(m.height)}, {float(m.width), float(m.height)}}) {
        const point2d p = t * point2d{x, y};
        min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
    }
    // An infinite bound cannot be cast to int, so the whole image is used: slower, but no mask
    // pixel is lost.
    if (!(std::isfinite(min_x) && std::isfinite(min_y) && std::isfinite(max_x) && std::isfinite(max_y)))
        return {0, 0, width, height};
    // In a 640-pixel-wide image, bounds of 10.4 to 20.2 become 9 to 22, a width of 13.
    const int left = std::max(0, int(std::floor(min_x)) - 1), top = std::max(0, int(std::floor(min_y)) - 1);
    const int right = std::min(width, int(std::ceil(max_x)) + 1), bottom = std::min(height, int(std::ceil(max_y)) + 1);
    // A mask wholly outside the image gives an empty rectangle; when both irises do, process_impl
    // stops on the zero area.
    if (right <= left || bottom <= top)
        return {};
    return {left, top, right - left, bottom - top};
}

// A mask resampled into the region of the camera image, as 0..1 floats.
cv::Mat to_region(const byte_mask& m, const transformation& to_image, const cv::Rect& region)
{
    cv::Mat bytes = warp_image_by_transformation(m, to_image, {region.x, region.y, region.width, region.height});
    cv::Mat values;
    bytes.convertTo(values, CV_32F, double(1.f / 255.f));
    return values;
}

} // namespace

// Needs at least one point, since an empty list would divide zero by zero; fit_circle returns
// before calling it with none.
float mean_distance(const std::vector<cv::Point2f>& points, cv::Point2f centre)
{
    double sum = 0.0;
    for (const auto& p : points)
        sum += std::sqrt(double(p.x - centre.x) * (p.x - centre.x) + double(p.y - centre.y) * (p.y - centre.y));
    return float(sum / double(points.size()));
}

// The mean of a partial arc lies too close to the arc, and the rounds correct that. For (0,0),
// (2,0) and (1,1) the mean is (1, 0.333) with radius 0.925; the first round moves the centre to
// (1, 0.22), towards the true centre (1, 0).
circle_fit fit_circle(const std::vector<cv::Point2f>& points)
{
    if (points.empty())
        return {};
    double sx = 0.0, sy = 0.0;
    for (const auto& p : points)
        sx += p.x, sy += p.y;
    const double n = double(points.size());
    cv::Point2f c(float(sx / n), float(sy / n));
    float r = mean_distance(points, c);
    for (int round = 0; round < fit_rounds; ++round) {
        double dx = 0.0, dy = 0.0;
        for (const auto& p : points) {
            const cv::Point2f d = p - c;
            const float len = std::sqrt(d.x * d.x + d.y * d.y);
            // A point at the centre is its own projection.
            const cv::Point2f q = len == 0.f ? p : c + d * (r / len);
            dx += p.x - q.x, dy += p.y - q.y;
        }
        c += cv::Point2f(float(dx / n), float(dy / n));
        // The radius has to be taken again after the move, as the next round projects onto the
        // circle around the new centre.
        r = mean_distance(points, c);
    }
    return {r, c.x, c.y};
}

iris_measurement get_i_size(cv::Mat& skin, cv::Mat& left_iris, cv::Mat& right_iris, cv::Mat& left_sclera,
                            cv::Mat& right_sclera)
{
    // Skin counts as covering above 0.2, so 0.15 is ignored and 0.3 blocks the pixel. For iris and
    // eye white any value above zero counts, so the faint edges left by resampling can overlap
    // into a boundary.
    binarise(skin, skin_threshold);
    for (cv::Mat* m : {&left_iris, &left_sclera, &right_iris, &right_sclera})
        binarise(*m, 0.f);
    const cv::Mat left = eye_boundary(left_iris, left_sclera, skin);
    const cv::Mat right = eye_boundary(right_iris, right_sclera, skin);

    std::vector<cv::Point2f> left_points, right_points;
    // Coordinates are relative to the region. Both eyes share that offset, so it cancels out in
    // the centre distance.
    for (int y = 0; y < left.rows; ++y) {
        const float* l = left.ptr<float>(y);
        const float* r = right.ptr<float>(y);
        for (int x = 0; x < left.cols; ++x) {
            if (l[x] > 0.f)
                left_points.emplace_back(float(x), float(y));
            else if (r[x] > 0.f)
                right_points.emplace_back(float(x), float(y));
        }
    }
    const circle_fit a = fit_circle(left_points), b = fit_circle(right_points);
    // No points give radius -1 and a single point gives 0; both fail here. The negated form turns
    // away NaN as well.
    if (!(a.radius > 0.f && b.radius > 0.f))
        return {};
    const float dx = a.x - b.x, dy = a.y - b.y;
    return {a.radius + b.radius, float(std::sqrt(double(dx) * dx + double(dy) * dy))};
}

void pupillary_distance::process_impl(frame_data& frame)
{
    const auto& result = frame.get_event<zor_recognition_result>();
    if (result.faces.empty()) {
        m_warn(tag(), input_texts::no_faces);
        return;
    }
    if (result.faces.front().latents.empty())
        return;
    // The iris event is demanded only once a face with latents is present, so whatever adds it has
    // to run earlier in the frame.
    const auto* iris = frame.find_event<eyes_iris_mask>();
    if (!iris)
        raise<std::runtime_error>(recognizer_errors::pupillary_distance_unit,
                                  recognizer_errors::pupillary_distance_no_mask_line,
                                  recognizer_errors::pupillary_distance_no_mask);
    const auto& image = frame.get_event<full_image_t>();
    const image_format format = image.get_format();
    const int width = int(format.width), height = int(format.height);
    if (m_warn.empty_image(tag(), format))
        return;
    if (!mask_is_whole(iris->left) || !mask_is_whole(iris->right)) {
        m_warn(tag(), input_texts::short_mask);
        return;
    }

    // Only the part of the image the iris masks reach can hold a boundary
    // pixel: everything is resampled into that region alone.
    const transformation& to_image = image.basis_transform;
    // The union covers both eyes, and each mask below is resampled into this same rectangle, so
    // get_i_size can compare them pixel by pixel.
    const cv::Rect region =
        mapped_bounds(iris->left, to_image, width, height) | mapped_bounds(iris->right, to_image, width, height);
    if (region.area() == 0)
        return;
    cv::Mat left_iris = to_region(iris->left, to_image, region);
    cv::Mat right_iris = to_region(iris->right, to_image, region);
    double left_max = 0.0, right_max = 0.0;
    cv::minMaxLoc(left_iris, nullptr, &left_max);
    cv::minMaxLoc(right_iris, nullptr, &right_max);
    // An iris mask that is blank in either eye ends the frame before the eye white is looked up,
    // so a missing eye-white event raises only when both irises show.
    if (!(left_max > 0.0 && right_max > 0.0))
        return;

    const auto* sclera = frame.find_event<eyes_corneosclera_mask>();
    if (!sclera)
        raise<std::runtime_error>(recognizer_errors::pupillary_distance_unit,
                                  recognizer_errors::pupillary_distance_no_mask_line,
                                  recognizer_errors::pupillary_distance_no_mask);
    if (!mask_is_whole(sclera->left) || !mask_is_whole(sclera->right)) {
        m_warn(tag(), input_texts::short_mask);
        return;
    }
    cv::Mat left_sclera = to_region(sclera->left, to_image, region);
    cv::Mat right_sclera = to_region(sclera->right, to_image, region);

    // The face-skin mask has no producer yet: without one nothing is
    // covered.
    cv::Mat skin = cv::Mat::zeros(region.height, region.width, CV_32F);
    if (const auto* face_skin = frame.find_event<face_skin_mask_event>()) {
        if (!mask_is_whole(*face_skin)) {
            m_warn(tag(), input_texts::short_mask);
            return;
        }
        skin = to_region(*face_skin, to_image, region);
    }

    // Binarising in place is harmless to the frame's events, because these matrices are converted
    // copies.
    const iris_measurement m = get_i_size(skin, left_iris, right_iris, left_sclera, right_sclera);
    // One eye without a circle has no distance to publish.
    if (!(m.radius_sum > 0.f))
        return;
    // The two radii add up to one mean diameter. Centres 260 pixels apart with radii 24 and 26
    // give 260 / 50 x 12 = 62.4 mm.
    frame.add_event(make_event<pupillary_distance_event>(m.centre_distance / m.radius_sum * iris_diameter_mm));
}

} // namespace zvl::features
