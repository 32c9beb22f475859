/*
 * Marks highlights on the lips as a byte mask the size of the camera image's first plane. The lips
 * mask is warped into camera pixels, the HSV value channel is blurred in a box around the mouth
 * landmarks, and the brightest lips pixel there updates a maximum smoothed over frames. Each pixel
 * of the box then goes through a sigmoid of its brightness relative to that maximum. The maximum
 * is the state carried between frames, so it must be updated before any glare byte is computed.
 */
#include "zvl/recognizer/internal/features/face/lips_glare.hpp"

#include "zvl/recognizer/internal/features/face/camera_pixels.hpp"

#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/mat_ops.hpp>
#include <zvl/types/rect_fitting.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace zvl::features {

namespace {

constexpr float box_margin = 20.f;
// This threshold only decides which pixels may set the maximum brightness; glare bytes are
// computed for every non-zero mask byte.
constexpr std::uint8_t lips_threshold = 128;
constexpr std::size_t first_mouth_point = 48, last_mouth_point = 67;

// Reads midpoint, steepness and exponent from x, y and z of the first lips_glare entry; a missing
// event, key or entry gives the defaults.
glare_shape shape_from(const frame_data& frame)
{
    glare_shape shape;
    const auto* params = frame.find_event<feature_parameters>();
    if (!params)
        return shape;
    auto it = params->parameters.find(interfaces::feature_id::lips_glare);
    if (it == params->parameters.end() || it->second.empty())
        return shape;
    const auto& p = it->second.front();
    // A script sets these: a value that is no number leaves the defaults.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
        return shape;
    return {p.x, p.y, p.z};
}

} // namespace

std::uint8_t glare_value(float v, std::uint8_t m, int max_brightness, const glare_shape& shape)
{
    if (m == 0)
        return 0;
    // Without a maximum every lit pixel is as bright as it (0/0 would be
    // undefined).
    if (max_brightness <= 0)
        return v > 0.f ? m : 0;
    float x = v / static_cast<float>(max_brightness);
    // With the default shape, v = 200 against a maximum of 200 gives x = 1, s = 1 / (1 +
    // exp(-2.5)) = 0.924 and y = 0.961, so m = 255 yields 245.
    float s = 1.f / (1.f + std::exp((shape.midpoint - x) * shape.steepness * 100.f));
    // s reaches 0 where the exponential overflows; s^p there is 0, 1 or
    // infinite by p's sign, where exp(p ln s) would give 0 * -inf for p = 0.
    float y = s > 0.f ? std::exp(shape.exponent * std::log(s)) : std::pow(s, shape.exponent);
    // Any shape a script sets must give a byte: above 1 (a negative
    // exponent) the value is held at 255, and anything not a number is 0.
    const float value = y * static_cast<float>(m) + 0.5f;
    // The negated comparison also catches NaN, which fails every comparison. The cap comes before
    // the cast because converting a float too large for int is undefined.
    if (!(value >= 0.f))
        return 0;
    return static_cast<std::uint8_t>(static_cast<int>(std::min(value, 255.f)));
}

// Truncation makes the smoothing uneven: from state 100 a measurement of 109 gives 100.9 and stays
// at 100, while 99 gives 99.9 and drops to 99. A rise of less than 10 is therefore ignored.
int smooth_max_brightness(int measured, int state)
{
    if (state < 0)
        return measured;
    return static_cast<int>(static_cast<float>(measured - state) * 0.1f + static_cast<float>(state));
}

void lips_glare::process_impl(frame_data& frame)
{
    const auto* image = frame.find_event<full_image_t>();
    const auto* lips = frame.find_event<lips_mask_event>();
    const auto* result = frame.find_event<zor_recognition_result>();
    if (!image || !lips || !result || result->faces.empty() ||
        result->faces.front().landmarks.size() < 2 * (last_mouth_point + 1))
        return;
    if (lips->mask.size() < static_cast<std::size_t>(lips->width) * lips->height || lips->width == 0 ||
        lips->height == 0)
        return;

    const image_format format = image->get_format();
    const bool mirrored = format.require_mirroring;
    const transformation& basis = image->basis_transform;
    const transformation to_camera = mirrored ? transformation::get_flip_instance(true, false) >> basis : basis;

    image->validate_plane_number(0);
    const int width = image->get_width_of_plane(0), height = image->get_height_of_plane(0);

    // The Mat borrows the event's bytes without copying, so source may only be read.
    const cv::Mat source(static_cast<int>(lips->height), static_cast<int>(lips->width), CV_8UC1,
                         const_cast<std::uint8_t*>(lips->mask.data()));
    cv::Mat warped = cv::Mat::zeros(height, width, CV_8UC1);
    apply_transformation_to_mat(source, warped, lips->transformation.inverse() >> to_camera, 0, 0);

    const auto fitted = make_fitted_image_transformation(*image, width, height, 0, fit_mode::fit_inside);
    const cv::Mat rgb = resample_camera_rgb(*image, width, height, fitted.transform);

    const auto& marks = result->faces.front().landmarks;
    float min_x = marks[2 * first_mouth_point], max_x = min_x;
    float min_y = marks[2 * first_mouth_point + 1], max_y = min_y;
    for (std::size_t k = first_mouth_point; k <= last_mouth_point; ++k) {
        min_x = std::min(min_x, marks[2 * k]), max_x = std::max(max_x, marks[2 * k]);
        min_y = std::min(min_y, marks[2 * k + 1]), max_y = std::max(max_y, marks[2 * k + 1]);
    }
    // With min_x = 100.6 and max_x = 180.2 the box starts at column 80 and is int(119.6) + 1 = 120
    // wide, ending at column 199.
    const cv::Rect box(static_cast<int>(min_x - box_margin), static_cast<int>(min_y - box_margin),
                       static_cast<int>((max_x + box_margin) - (min_x - box_margin)) + 1,
                       static_cast<int>((max_y + box_margin) - (min_y - box_margin)) + 1);
    // Leaving here keeps the smoothed maximum of earlier frames and sends neither event.
    if (box.x < 0 || box.y < 0 || box.x + box.width >= width || box.y + box.height >= height)
        return;

    const cv::Mat mask_box = warped(box);
    cv::Mat hsv;
    cv::cvtColor(rgb(box), hsv, cv::COLOR_RGB2HSV);
    cv::Mat value;
    cv::extractChannel(hsv, value, 2);
    // The blur spreads single bright pixels over their neighbours, so noise has less hold on the
    // maximum.
    cv::GaussianBlur(value, value, cv::Size(7, 7), 0, 0, cv::BORDER_REFLECT_101);

    // Stays 0 when no pixel reaches the threshold, and that 0 still enters the smoothing.
    int measured = 0;
    for (int r = 0; r < box.height; ++r)
        for (int c = 0; c < box.width; ++c)
            if (mask_box.at<std::uint8_t>(r, c) >= lips_threshold)
                measured = std::max(measured, static_cast<int>(value.at<std::uint8_t>(r, c)));
    m_max_brightness = smooth_max_brightness(measured, m_max_brightness);

    const glare_shape shape = shape_from(frame);
    const int max_brightness = m_max_brightness;
    // glare and glare_box are views into this buffer: writing the box fills the full-size mask,
    // and everything outside it stays 0. The vector must not be resized while they are in use.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    cv::Mat glare(height, width, CV_8UC1, bytes.data());
    cv::Mat glare_box = glare(box);
    // forEach may run on several threads; each call writes only its own pixel and reads the shared
    // values, so no locking is needed.
    value.forEach<std::uint8_t>([&](std::uint8_t& v, const int* pos) {
        glare_box.at<std::uint8_t>(pos[0], pos[1]) =
            glare_value(static_cast<float>(v), mask_box.at<std::uint8_t>(pos[0], pos[1]), max_brightness, shape);
    });

    byte_mask out;
    out.width = static_cast<std::uint32_t>(width);
    out.height = static_cast<std::uint32_t>(height);
    out.mask = std::move(bytes);
    out.transformation =
        transformation(image->full_roi, image->full_roi, transformation::deg_0, mirrored, false) >> basis;
    frame.add_event(make_event<lips_glare_mask_event>(std::move(out)));
    frame.add_event(make_event<lips_glare_max_brightness_event>(static_cast<float>(m_max_brightness)));
}

} // namespace zvl::features
