/*
 * Builds transformations that carry camera pixels onto a network's input, and keeps no state.
 * make_face_crop_transformation is the path for a rolled face: face_crop_corners measures the
 * points in a frame turned about the image centre, then make_crop_transformation repeats that turn
 * and fits the rectangle to the crop. Both steps must get the same roll and image size, since the
 * corners mean nothing outside that turned frame. make_landmark_crop_transformation solves a
 * perspective map from four landmark pairs instead, and needs no image.
 */
#include "zvl/recognizer/internal/nn/helpers/crop_transformations.hpp"

#include <zvl/types/full_image.hpp>
#include <zvl/types/rect_fitting.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace zvl::nn {

namespace {

constexpr const char* unsupported_image = "Unsupported image type";
constexpr const char* no_landmarks = "landmark crop: the first face has no landmarks";

// Landmark numbers of the landmark crop and their places, in 1/664 of the
// crop's shorter side.
constexpr int crop_landmarks[4] = {36, 45, 48, 54};
// Rows follow crop_landmarks. Both coordinates scale by the shorter side from the top left corner,
// so a 332 x 664 crop has k = 0.5, puts landmark 36 at (126, 212) and keeps the four places inside
// its upper 332 x 332 square.
constexpr float crop_places[4][2] = {{252.f, 424.f}, {251.f, 224.f}, {408.f, 375.f}, {405.f, 263.f}};
constexpr float crop_unit = 664.f;

// Stored width and height; other image kinds are refused.
std::pair<float, float> image_size(const full_image_t& image)
{
    // A variant emptied by a throwing assignment has no format to read, so this test comes before
    // get_format.
    if (image.image.valueless_by_exception())
        throw std::runtime_error(unsupported_image);
    const image_format& f = image.get_format();
    return {static_cast<float>(f.width), static_cast<float>(f.height)};
}

} // namespace

transformation make_rotation_transformation(float angle, float cx, float cy)
{
    const double theta = static_cast<double>(angle) * std::numbers::pi / 180.0;
    const double a = std::cos(theta), b = std::sin(theta);
    const double x = cx, y = cy;
    // The last column keeps (cx, cy) in place. At 90 degrees a is 0 and b is 1, so (cx + 1, cy)
    // lands on (cx, cy - 1), which is upwards with y down.
    return transformation(transformation::mat_t{float(a), float(b), float((1 - a) * x - b * y), float(-b), float(a),
                                                float(b * x + (1 - a) * y), 0.f, 0.f, 1.f});
}

transformation make_crop_transformation(float roll, const full_image_t& image, const crop_corners& corners,
                                        std::int32_t width, std::int32_t height, bool flip)
{
    const auto [w, h] = image_size(image);
    std::vector<cv::Point2f> points;
    for (std::size_t i = 0; i < 4; ++i)
        points.emplace_back(corners[2 * i], corners[2 * i + 1]);
    // boundingRect counts the far pixel in: corners at x = 10 and x = 50 give x 10 and width 41.
    const cv::Rect box = cv::boundingRect(points);
    pixel_rect src{box.x, box.y, box.width, box.height};
    pixel_rect dst{0, 0, width, height};
    fit_rects_aspect_ratio(src, dst, fit_mode::fit_inside);
    const transformation turn = make_rotation_transformation(roll, w * 0.5f, h * 0.5f);
    return turn >> transformation(src, dst, transformation::deg_0, flip, false);
}

transformation make_landmark_crop_transformation(const zor_recognition_result& result, std::uint32_t width,
                                                 std::uint32_t height)
{
    // Landmark 54 is the highest one read, so 55 x, y pairs, 110 floats, must be there.
    if (result.faces.empty() || result.faces.front().landmarks.size() < 2 * 55)
        throw std::invalid_argument(no_landmarks);
    const std::vector<float>& landmarks = result.faces.front().landmarks;
    const float k = static_cast<float>(std::min(width, height)) / crop_unit;
    cv::Point2f src[4], dst[4];
    for (int i = 0; i < 4; ++i) {
        src[i] = {landmarks[2 * crop_landmarks[i]], landmarks[2 * crop_landmarks[i] + 1]};
        dst[i] = {crop_places[i][0] * k, crop_places[i][1] * k};
    }
    const cv::Mat p = cv::getPerspectiveTransform(src, dst, cv::DECOMP_LU);
    transformation::mat_t m{};
    for (int i = 0; i < 9; ++i)
        m[std::size_t(i)] = static_cast<float>(p.at<double>(i / 3, i % 3));
    return result.basis_transform >> transformation(m);
}

crop_corners face_crop_corners(const std::vector<float>& points, float image_width, float image_height,
                               const crop_margins& margins, const std::vector<std::int32_t>& indices, float roll,
                               float aspect)
{
    const float cx = image_width * 0.5f, cy = image_height * 0.5f;
    // The negated angle in the usual rotation formula gives the same turn as
    // make_rotation_transformation with the plain roll.
    const double theta = static_cast<double>(roll) * std::numbers::pi / -180.0;
    const float s = static_cast<float>(std::sin(theta)), k = static_cast<float>(std::cos(theta));
    const std::size_t count = points.size() / 2;
    std::vector<float> turned(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        const float x = points[2 * i] - cx, y = points[2 * i + 1] - cy;
        turned[2 * i] = x * k - y * s + cx;
        turned[2 * i + 1] = x * s + y * k + cy;
    }

    float min_x = std::numeric_limits<float>::max(), min_y = min_x;
    float max_x = -min_x, max_y = -min_x;
    auto include = [&](std::size_t i) {
        min_x = std::min(min_x, turned[2 * i]);
        max_x = std::max(max_x, turned[2 * i]);
        min_y = std::min(min_y, turned[2 * i + 1]);
        max_y = std::max(max_y, turned[2 * i + 1]);
    };
    if (indices.empty()) {
        for (std::size_t i = 0; i < count; ++i)
            include(i);
    } else {
        for (std::int32_t index : indices) {
            if (index < 0 || static_cast<std::size_t>(index) >= count)
                throw std::out_of_range("face crop: point " + std::to_string(index) + " of " + std::to_string(count));
            include(static_cast<std::size_t>(index));
        }
    }

    const float ex = max_x - min_x, ey = max_y - min_y;
    // A larger divisor adds less. Points spanning x 100 to 200 and y 100 to 180 with margins 4, 4,
    // 2, 4 give 75 to 225 by 60 to 200, so 150 x 140; for aspect 1 the height then grows to 150
    // about the middle, y 55 to 205.
    const float left = min_x - ex / margins[0], right = max_x + ex / margins[1];
    const float top = min_y - ey / margins[2], bottom = max_y + ey / margins[3];
    float w = right - left, h = bottom - top;
    if (h * aspect > w)
        w = h * aspect;
    else
        h = w / aspect;
    const float mid_x = (left + right) * 0.5f, mid_y = (top + bottom) * 0.5f;
    const float x0f = mid_x - w * 0.5f, y0f = mid_y - h * 0.5f;
    // trunc rounds towards zero, so -3.7 becomes -3; nothing here clips the rectangle to the
    // image.
    const float x0 = std::trunc(x0f), y0 = std::trunc(y0f);
    const float x1 = std::trunc(x0f + w), y1 = std::trunc(y0f + h);
    return {x0, y0, x0, y1, x1, y1, x1, y0};
}

transformation make_face_crop_transformation(const full_image_t& image, const std::vector<float>& points,
                                             std::uint32_t width, std::uint32_t height, const crop_margins& margins,
                                             float roll, const std::vector<std::int32_t>& indices, bool mirror)
{
    const auto [w, h] = image_size(image);
    const crop_corners corners =
        face_crop_corners(points, w, h, margins, indices, roll, static_cast<float>(width) / static_cast<float>(height));
    return make_crop_transformation(roll, image, corners, std::int32_t(width), std::int32_t(height), mirror);
}

} // namespace zvl::nn
