/*
 * Finds small dark spots on the skin of the first face in a frame and adds them as rectangles in
 * image pixels. The face result, its landmarks and the skin mask must already be in the frame,
 * otherwise the step ends without an event. The size of the face sets all kernel sizes and area
 * limits. Spots come from a local threshold on the grey image and are then sifted by area, shape,
 * surrounding skin and position relative to a hull of landmarks. Regions already found in the
 * frame are carried over into the new event.
 */
#include "zvl/recognizer/internal/features/face/acne_detector.hpp"

#include "zvl/recognizer/internal/recognizer_errors.hpp"

#include "zvl/recognizer/internal/nn/helpers/image_conversions.hpp"

#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/mat_ops.hpp>
#include <zvl/types/zor_recognition_result.hpp>
#include <zvl/utils/errors.hpp>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zvl::features {

namespace {

constexpr const char* log_tag_name = "process_acne";
constexpr const char* no_skin = "acne processing skipped: no skin mask";
constexpr const char* unsupported_image = "Unsupported image type";
constexpr const char* short_landmarks = "ACNE_DETECTOR: face with fewer than 55 landmarks skipped";

// The comparison is strict: a mask value of 193 counts as skin, 192 does not.
constexpr std::uint8_t skin_threshold = 192;
// A pixel is marked when it is at least this much darker than the mean around it: with a mean of
// 120, grey 113 is marked and 114 is not.
constexpr double threshold_offset = 7.0;
// Width divided by height, both limits included: 10 x 20 and 15 x 10 pass, 10 x 21 and 16 x 10 do
// not.
constexpr float min_aspect = 0.5f, max_aspect = 1.5f;

point2d map_point(const transformation& t, float x, float y) { return t * point2d{x, y}; }

// Returns grey pixels that the caller owns and may overwrite. YUV images supply their luma plane
// directly; other layouts than YUV and bpc8 throw.
cv::Mat grey_image(const full_image_t& image, int width, int height)
{
    cv::Mat source;
    if (std::holds_alternative<yuv_image_t>(image.image))
        source = nn::full_image_to_nv12_mats(image).luma;
    else if (const auto* bpc8 = std::get_if<bpc8_image_t>(&image.image))
        source = nn::bpc8_image_to_mat(full_image_as_mat(image), bpc8->get_pixel_format());
    else
        throw std::runtime_error(unsupported_image);
    if (source.empty())
        raise<std::logic_error>(recognizer_errors::acne_unit, recognizer_errors::acne_bad_format_line,
                                recognizer_errors::acne_bad_format);
    // Crops to the size in the image's format, so that the result has the same dimensions as the
    // skin plane it is compared with.
    const cv::Mat region = source(cv::Rect(0, 0, width, height));
    cv::Mat grey;
    if (region.channels() == 3)
        cv::cvtColor(region, grey, cv::COLOR_RGB2GRAY);
    else
        grey = region.clone();
    // Both branches have made new storage. The clone matters because process_impl thresholds in
    // place and would otherwise write into the camera's own plane.
    return grey;
}

} // namespace

// Scales the filter sizes with s, the longer side of the face in pixels. For s = 310 the block is
// 39, the opening 5, the erosion 7, and areas must lie between 21 and 320.
acne_parameters acne_parameters_for(float s)
{
    const float q = s / 300.f;
    acne_parameters p;
    // Odd by construction, as the adaptive threshold requires. Below about 16.3 pixels of face it
    // becomes 1, which the caller has to rule out.
    p.block_size = 2 * int(37.f * s / 600.f) + 1;
    const int open = int(5.f * q);
    p.open_size = open >= 4 ? open : 3;
    const int erode = int(0.02f * s);
    p.erode_size = erode >= 2 ? erode + 1 : 2;
    const int max_area = int(300.f * q * q);
    // Faces under about 42 pixels get 5 here and at least 5 as the minimum. Since both limits are
    // exclusive, no contour can pass on them.
    p.max_area = max_area >= 6 ? max_area : 5;
    const int min_area = int(20.f * q * q);
    p.min_area = std::max(min_area >= 6 ? min_area : 5, p.erode_size * p.erode_size / 4);
    return p;
}

void acne_detector::process_impl(frame_data& frame)
{
    const auto* result = frame.find_event<zor_recognition_result>();
    const auto* skin_mask = frame.find_event<skin_mask_event>();
    if (!skin_mask) {
        log_message(severity_level::info, log_tag_name, "%s", no_skin);
        return;
    }
    if (!result || result->faces.empty())
        return;
    const std::vector<float>& landmarks = result->faces.front().landmarks;
    if (landmarks.empty())
        return;
    // Point h takes the floats 2h and 2h + 1, so the highest index used needs 2 x (h + 1) values.
    // This must hold before the hull reads them.
    if (landmarks.size() < 2 * (*std::max_element(exclusion_points.begin(), exclusion_points.end()) + 1)) {
        m_warn(tag(), short_landmarks);
        return;
    }
    const auto& image = frame.get_event<full_image_t>();
    const image_format format = image.get_format();
    const int width = int(format.width), height = int(format.height);
    if (m_warn.empty_image(tag(), format))
        return;
    // The mask bytes are wrapped below without a copy, using the stated width and height; too few
    // bytes would be read past their end.
    if (!mask_is_whole(*skin_mask)) {
        m_warn(tag(), input_texts::short_mask);
        return;
    }

    // Leads from the space of the landmarks back through the result's basis and on into the pixels
    // of this image.
    const transformation to_image = result->basis_transform.inverse() >> image.basis_transform;
    cv::Mat grey = grey_image(image, width, height);

    std::vector<cv::Point> exclusion_corners;
    for (std::size_t i : exclusion_points) {
        const point2d p = map_point(to_image, landmarks[2 * i], landmarks[2 * i + 1]);
        exclusion_corners.emplace_back(int(p.x), int(p.y));
    }
    std::vector<cv::Point> exclusion;
    // The hull puts the corners in order round the outline, which the polygon test needs, so the
    // order of exclusion_points does not matter.
    cv::convexHull(exclusion_corners, exclusion, false, true);

    float min_x = float(width), min_y = float(height), max_x = 0.f, max_y = 0.f;
    // The bound on i + 1 leaves out a last x without its y.
    for (std::size_t i = 0; i + 1 < landmarks.size(); i += 2) {
        const point2d p = map_point(to_image, landmarks[i], landmarks[i + 1]);
        min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
    }
    const acne_parameters params = acne_parameters_for(std::max(max_x - min_x, max_y - min_y));

    auto regions = make_event<acne_regions_result>();
    regions->basis_transform = image.basis_transform;
    // A face a few pixels across has no room for a local mean (the
    // threshold needs a block of at least 3): no spots on it.
    if (params.block_size >= 3) {
        const cv::Mat skin_source(int(skin_mask->height), int(skin_mask->width), CV_8UC1,
                                  const_cast<std::uint8_t*>(skin_mask->mask.data()));
        cv::Mat skin = cv::Mat::zeros(height, width, CV_8UC1);
        apply_transformation_to_mat(skin_source, skin, skin_mask->transformation.inverse() >> image.basis_transform, 0,
                                    0);
        cv::threshold(skin, skin, skin_threshold, 255, cv::THRESH_BINARY);
        // Draws the edge of the skin inwards by about half the kernel, 3 pixels for a size of 7.
        // The default border value keeps the image's own edge from eroding it.
        cv::erode(skin, skin, cv::Mat::ones(params.erode_size, params.erode_size, CV_8UC1), cv::Point(-1, -1), 1,
                  cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());

        cv::adaptiveThreshold(grey, grey, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, params.block_size,
                              threshold_offset);
        // Opening removes marks too narrow to hold the square kernel, such as hairs and single
        // noisy pixels, and gives the larger ones back roughly their size.
        cv::morphologyEx(grey, grey, cv::MORPH_OPEN, cv::Mat::ones(params.open_size, params.open_size, CV_8UC1),
                         cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
        std::vector<std::vector<cv::Point>> contours;
        std::vector<cv::Vec4i> hierarchy;
        cv::findContours(grey, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);

        const int m = params.erode_size / 2;
        for (const auto& contour : contours) {
            const double area = cv::contourArea(contour);
            // Both limits are exclusive. The area is that of the polygon through the outline's
            // pixel centres, so a solid 7 x 7 block counts as 36, not 49.
            if (!(area > params.min_area && area < params.max_area))
                continue;
            const cv::Rect r = cv::boundingRect(contour);
            if (r.height == 0)
                continue;
            const float aspect = float(r.width) / float(r.height);
            if (aspect < min_aspect || aspect > max_aspect)
                continue;
            // The box is widened by half the erosion size and clamped to the image, so the four
            // corner reads below stay inside the skin plane.
            const int left = std::max(r.x - m, 0), top = std::max(r.y - m, 0);
            const int right = std::min(r.x + r.width + m, width - 1), bottom = std::min(r.y + r.height + m, height - 1);
            if (!skin.at<std::uint8_t>(top, left) || !skin.at<std::uint8_t>(top, right) ||
                !skin.at<std::uint8_t>(bottom, left) || !skin.at<std::uint8_t>(bottom, right))
                continue;
            // A negative result means outside the hull, zero on its edge. One outlying point is
            // enough to keep the spot, so only contours wholly inside or on the edge are dropped.
            const bool outside = std::any_of(contour.begin(), contour.end(), [&](const cv::Point& p) {
                return cv::pointPolygonTest(exclusion, cv::Point2f(p), false) < 0;
            });
            if (outside)
                regions->regions.push_back({r.x, r.y, r.width, r.height});
        }
    }

    // Regions another detector already found in this frame follow ours, in
    // our pixel space.
    if (const auto* earlier = frame.find_event<acne_regions_result>()) {
        // Back through the earlier event's basis, then into ours, since the two may have been
        // measured in images of different size or orientation.
        const transformation to_ours = earlier->basis_transform.inverse() >> regions->basis_transform;
        for (const pixel_rect& r : earlier->regions)
            regions->regions.push_back(to_ours.transform_rect(r));
    }
    // Goes out even when it holds no regions, which tells a face without spots from the early
    // returns, where no event is added.
    frame.add_event(std::move(regions));
}

} // namespace zvl::features
