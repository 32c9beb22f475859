/*
 * Picks one green pixel of the camera image as the key colour and repeats it with later frames.
 * The colour stays in m_color until a clean, even when it is the black that stands for no green
 * found. An empty image leaves it unset, so that frame gets no event and the next one tries again.
 */
#include "zvl/recognizer/internal/features/face/chromakey.hpp"

#include "zvl/recognizer/internal/nn/helpers/image_conversions.hpp"

#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/full_image.hpp>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <vector>

namespace zvl::features {

namespace {

// OpenCV's 8-bit hue runs 0..179 (two degrees a step).
const cv::Scalar green_low(40, 51, 26);
const cv::Scalar green_high(80, 255, 255);

} // namespace

std::array<float, 3> measure_key_color(const cv::Mat& rgb)
{
    cv::Mat hsv, selected;
    cv::cvtColor(rgb, hsv, cv::COLOR_RGB2HSV);
    cv::inRange(hsv, green_low, green_high, selected);

    std::vector<cv::Vec3b> colors;
    colors.reserve(static_cast<std::size_t>(cv::countNonZero(selected)));
    for (int r = 0; r < rgb.rows; ++r) {
        const auto* px = rgb.ptr<cv::Vec3b>(r);
        const auto* sel = selected.ptr<std::uint8_t>(r);
        for (int c = 0; c < rgb.cols; ++c)
            if (sel[c])
                colors.push_back(px[c]);
    }
    // Must come before the median, which would otherwise dereference the end of an empty vector.
    if (colors.empty())
        return {0.f, 0.f, 0.f};
    auto brightness = [](const cv::Vec3b& v) { return int(v[0]) + int(v[1]) + int(v[2]); };
    auto middle = colors.begin() + static_cast<std::ptrdiff_t>(colors.size() / 2);
    // A partial ordering is enough, as only the middle element is read: of four colours it is the
    // third darkest. Choosing a whole pixel keeps its three channels together.
    std::nth_element(colors.begin(), middle, colors.end(),
                     [&](const cv::Vec3b& a, const cv::Vec3b& b) { return brightness(a) < brightness(b); });
    const cv::Vec3b m = *middle;
    // RGB 51, 204, 102 becomes 0.4, 0.8, 0.2.
    return {float(m[2]) / 255.f, float(m[1]) / 255.f, float(m[0]) / 255.f};
}

void chromakey::process_impl(frame_data& frame)
{
    if (!m_color) {
        const auto& image = frame.get_event<full_image_t>();
        const image_format format = image.get_format();
        if (m_warn.empty_image(tag(), format))
            return;
        image.validate_plane_number(0);
        m_color = measure_key_color(nn::full_image_to_mat(image));
    }
    frame.add_event(make_event<chromakey_color_event>(*m_color));
}

} // namespace zvl::features
