#include "zvl/recognizer/internal/features/face/frown_detector.hpp"

#include "zvl/recognizer/internal/features/face/action_units_model.hpp"
#include "zvl/recognizer/internal/features/face/camera_pixels.hpp"

#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/mat_ops.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zvl::features {

namespace {

constexpr int crop_size = 256;
constexpr std::uint8_t lips_threshold = 102;
constexpr int row_window = 5;
constexpr double max_yaw_degrees = 13.0;
constexpr double max_pitch_degrees = 15.0;
constexpr float max_step = 0.15f;
constexpr std::size_t mouth_corner = 48;

double degrees(float radians) { return static_cast<double>(radians * 180.f) / std::numbers::pi; }

// Least-squares slope of row over column, in float.
float slope(std::span<const std::pair<int, int>> points)
{
    float n = static_cast<float>(points.size()), sx = 0.f, sy = 0.f, sxy = 0.f, sxx = 0.f;
    for (auto [x, y] : points) {
        float fx = static_cast<float>(x), fy = static_cast<float>(y);
        sx += fx, sy += fy, sxy += fx * fy, sxx += fx * fx;
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

} // namespace

std::vector<std::pair<int, int>> trace_lip_line(const cv::Mat& mask, const cv::Mat& colour, float corner_row)
{
    // The corner comes through the transformations of the frame and may lie
    // anywhere, or be no number. Every row farther off the crop than the
    // window selects the same rows (none), so it is held just past either
    // edge before it becomes an integer; no number counts as past the top.
    const float row_bound = static_cast<float>(row_window + 1);
    const int first_centre =
        std::isnan(corner_row)
            ? -(row_window + 1)
            : static_cast<int>(std::clamp(corner_row, -row_bound, static_cast<float>(mask.rows) + row_bound));
    std::vector<std::pair<int, int>> points;
    for (int col = 0; col < mask.cols; ++col) {
        int centre = points.empty() ? first_centre : points.back().second;
        int low = centre - row_window, high = centre + row_window;
        // chosen: the darkest lips row in the window, else the first lips row
        // (0 stands for none); first_end: last row of the first run;
        // last_start: first row of the last run after a gap.
        int chosen = 0, first_end = 0, last_start = 0;
        float darkest = 256.f;
        bool first_run_over = false, in_gap = false;
        for (int row = 0; row < mask.rows; ++row) {
            if (mask.at<std::uint8_t>(row, col) != 255) {
                if (chosen > 0)
                    first_run_over = in_gap = true;
                continue;
            }
            if (chosen == 0)
                chosen = row;
            if (low < row && row < high) {
                const auto& p = colour.at<cv::Vec3b>(row, col);
                float brightness = static_cast<float>(p[0] + p[1] + p[2]) / 3.f;
                if (brightness < darkest) {
                    darkest = brightness;
                    chosen = row;
                }
            }
            if (!first_run_over)
                first_end = row;
            else if (in_gap)
                last_start = row, in_gap = false;
        }
        // Only a column whose lips form one run (closed there) counts.
        if (chosen > 0 && first_end >= last_start)
            points.emplace_back(col, chosen);
        else if (!points.empty())
            break;
    }
    return points;
}

float frown_weight(std::span<const std::pair<int, int>> line)
{
    float mean_x = 0.f;
    for (auto [x, y] : line)
        mean_x += static_cast<float>(x);
    mean_x /= static_cast<float>(line.size());
    std::size_t middle = 0;
    for (std::size_t i = 1; i < line.size(); ++i)
        if (std::abs(static_cast<float>(line[i].first) - mean_x) <
            std::abs(static_cast<float>(line[middle].first) - mean_x))
            middle = i;

    auto left = line.subspan(0, middle + 1);
    std::vector<std::pair<int, int>> right(line.begin() + static_cast<std::ptrdiff_t>(middle), line.end());
    // Mirror: columns in reverse order, rows in place, so a curve symmetric
    // about the middle gives both halves one slope.
    for (std::size_t i = 0, n = right.size(); i < n; ++i)
        right[i].first = line[line.size() - 1 - i].first;

    float w = ((slope(left) + slope(right)) * -0.5f - 0.05f) / 0.15f;
    // Not-a-number stays so, for the caller to drop.
    return w < 0.f ? 0.f : (w > 1.f ? 1.f : w);
}

void frown_detector::postprocess_impl(frame_data& frame, frame_data&)
{
    auto* units = frame.find_event<action_units_data>();
    const auto* mask = frame.find_event<lips_mask_event>();
    const auto* result = frame.find_event<zor_recognition_result>();
    const auto* image = frame.find_event<full_image_t>();
    if (!units || !mask || !result || !image)
        return;
    // Nothing to write into: measure nothing.
    if (units->faces.empty() || units->faces.front().units.size() < action_unit_count)
        return;
    if (mask->width == 0 || mask->height == 0 ||
        mask->mask.size() < static_cast<std::size_t>(mask->width) * mask->height)
        return;

    const face_data* face = result->faces.empty() ? nullptr : &result->faces.front();
    if (!face || face->landmarks.size() < 2 * (mouth_corner + 1) || face->latents.size() < 2 ||
        std::abs(degrees(face->latents[1])) > max_yaw_degrees ||
        std::abs(degrees(face->latents[0])) > max_pitch_degrees) {
        m_valid = false;
        return;
    }

    const transformation to_crop(
        {0, 0, static_cast<std::int32_t>(mask->width), static_cast<std::int32_t>(mask->height)},
        {0, 0, crop_size, crop_size}, transformation::deg_0, false, false);
    const cv::Mat source(static_cast<int>(mask->height), static_cast<int>(mask->width), CV_8UC1,
                         const_cast<std::uint8_t*>(mask->mask.data()));
    cv::Mat mask_crop = cv::Mat::zeros(crop_size, crop_size, CV_8UC1);
    apply_transformation_to_mat(source, mask_crop, to_crop, 0, 0);
    cv::threshold(mask_crop, mask_crop, lips_threshold, 255, cv::THRESH_BINARY);
    const cv::Mat colour_crop = resample_camera_rgb(*image, crop_size, crop_size, mask->transformation >> to_crop);

    const point2d corner = (result->basis_transform.inverse() >> mask->transformation >> to_crop) *
                           point2d{face->landmarks[2 * mouth_corner], face->landmarks[2 * mouth_corner + 1]};
    const auto line = trace_lip_line(mask_crop, colour_crop, corner.y);
    if (line.empty()) {
        m_valid = false;
        return;
    }

    float w = frown_weight(line);
    if (m_valid)
        w = m_last + 0.5f * std::clamp(w - m_last, -max_step, max_step);
    m_last = w;
    m_valid = true;
    if (!std::isfinite(w)) {
        m_valid = false;
        return;
    }
    auto& record = units->faces.front().units;
    record[au::mouth_frown_right] = record[au::mouth_frown_left] = w;
}

} // namespace zvl::features
