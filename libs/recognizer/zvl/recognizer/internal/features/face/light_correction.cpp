/*
 * Each mask pixel that marks eye white is projected into the camera image, and the brightness
 * found there goes into one mean over both eyes. The mean becomes a gamma exponent that is blended
 * into m_exponent, the state kept between frames. A frame with usable input but no measurement
 * still publishes the current exponent, while an empty image or a short mask publishes nothing.
 */
#include "zvl/recognizer/internal/features/face/light_correction.hpp"

#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zvl::features {

namespace {

constexpr const char* unsupported_image = "Unsupported image type";

// One accumulator serves both eyes, so the eye with more usable pixels weighs more in the mean.
struct eye_sum {
    double sum = 0.0;
    std::size_t count = 0;
};

// Adds the value of every camera pixel under a mask byte above the
// threshold. Samples that fall outside the image are skipped.
void add_samples(const byte_mask& mask, const transformation& to_camera, const full_image_t& image, std::uint32_t width,
                 std::uint32_t height, eye_sum& acc)
{
    const auto& m = to_camera.get_mat();
    for (std::uint32_t j = 0; j < mask.height; ++j)
        for (std::uint32_t k = 0; k < mask.width; ++k) {
            if (mask.mask[std::size_t(j) * mask.width + k] <= light_correction::mask_threshold)
                continue;
            const float fk = float(k), fj = float(j);
            // The matrix is applied row by row as a projective 3 x 3 map, hence the division by w.
            const float w = m[6] * fk + m[7] * fj + m[8];
            const float x = (m[0] * fk + m[1] * fj + m[2]) / w;
            const float y = (m[3] * fk + m[4] * fj + m[5]) / w;
            // Written as a negated conjunction so that coordinates that are not a number, as from
            // 0 / 0, are skipped too. What passes is non-negative and below the size, so
            // truncation to int gives a valid pixel.
            if (!(x >= 0.f && y >= 0.f && x < float(width) && y < float(height)))
                continue;
            acc.sum += double(camera_pixel_value(image, int(x), int(y))) / 255.0;
            ++acc.count;
        }
}

} // namespace

// A mean of 0.25 gives -0.693 / -1.386 = 0.5, and 0.25^0.5 is 0.5. A mean of 0 gives exponent 0,
// which is finite and so enters the state.
float light_exponent(double mean) { return -0.6931472f / std::log(static_cast<float>(mean)); }

std::uint8_t camera_pixel_value(const full_image_t& image, int x, int y)
{
    const auto ux = std::uint32_t(x), uy = std::uint32_t(y);
    if (const auto* bpc8 = std::get_if<bpc8_image_t>(&image.image)) {
        const auto rgb = bpc8->rgb_pixel_at(ux, uy);
        return std::max({rgb[0], rgb[1], rgb[2]});
    }
    const auto* yuv = std::get_if<yuv_image_t>(&image.image);
    // An image that is neither of the two kinds handled here ends in an exception, which
    // process_impl does not catch.
    if (!yuv)
        throw std::runtime_error(unsupported_image);
    cv::Mat pixel(1, 1, CV_8UC3, cv::Scalar(yuv->y_pixel_at(ux, uy), yuv->u_pixel_at(ux, uy), yuv->v_pixel_at(ux, uy)));
    cv::Mat rgb;
    cv::cvtColor(pixel, rgb, cv::COLOR_YUV2RGB);
    const auto v = rgb.at<cv::Vec3b>(0, 0);
    return std::max({v[0], v[1], v[2]});
}

void light_correction::process_impl(frame_data& frame)
{
    const auto* eyes = frame.find_event<eyes_corneosclera_mask>();
    if (!eyes)
        return;
    const auto& image = frame.get_event<full_image_t>();
    const image_format format = image.get_format();
    if (m_warn.empty_image(tag(), format))
        return;
    // Width 0 means no eyes this frame: the state goes out unchanged.
    if (eyes->left.width != 0 && eyes->left.height != 0) {
        // The right mask may be empty, in which case add_samples loops over nothing; an empty left
        // mask skips the measurement altogether.
        if (!mask_is_whole(eyes->left) ||
            (eyes->right.width * eyes->right.height != 0 && !mask_is_whole(eyes->right))) {
            m_warn(tag(), input_texts::short_mask);
            return;
        }
        eye_sum acc;
        for (const byte_mask* mask : {&eyes->left, &eyes->right})
            add_samples(*mask, mask->transformation.inverse() >> image.basis_transform, image, format.width,
                        format.height, acc);
        if (acc.count > 0) {
            const float e = light_exponent(acc.sum / double(acc.count));
            // A mean of exactly 1 has no finite exponent; such a frame
            // leaves the state as it is.
            if (std::isfinite(e)) {
                // The first exponent is taken whole, since blending at 0.01 from the initial 1
                // would take hundreds of frames to get near it. Later ones move the state by 1% of
                // the difference: from 1.0 towards 2.0 gives 1.01.
                if (m_first_pending) {
                    m_exponent = e;
                    m_first_pending = false;
                } else {
                    m_exponent = m_exponent + (e - m_exponent) * smoothing;
                }
            }
        }
    }
    frame.add_event(make_event<light_correction_event>(m_exponent));
}

} // namespace zvl::features
