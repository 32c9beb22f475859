/*
 * Gives RGB pixels from the camera image's stored layout, as a resampled picture or one at a time.
 * Both functions split on the stored type: interleaved data takes a direct path, while YUV is
 * colour converted, as a whole image for resampling and as a single pixel otherwise.
 */
#include "zvl/recognizer/internal/features/face/camera_pixels.hpp"

#include <zvl/recognizer/internal/nn/helpers/image_conversions.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/mat_ops.hpp>

#include <libyuv/convert_argb.h>

#include <stdexcept>

namespace zvl::features {

namespace {

constexpr const char* unsupported_image = "Unsupported image type";

} // namespace

cv::Mat resample_camera_rgb(const full_image_t& image, int width, int height, const transformation& t)
{
    // Interleaved images resample first: the output is usually far smaller
    // than the image.
    if (std::holds_alternative<bpc8_image_t>(image.image))
        return nn::transform_fullimg_rgb_into_buf(image, nullptr, width, height, t, 0, 2);
    const cv::Mat rgb = nn::full_image_to_mat(image);
    cv::Mat resampled = cv::Mat::zeros(height, width, CV_8UC3);
    // The converted image is in stored pixels, so its basis transform is undone before t applies.
    apply_transformation_to_mat(rgb, resampled, image.basis_transform.inverse() >> t, 0, 0);
    return resampled;
}

std::array<std::uint8_t, 3> camera_pixel_rgb(const full_image_t& image, int x, int y)
{
    const auto ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
    if (const auto* bpc8 = std::get_if<bpc8_image_t>(&image.image))
        return bpc8->rgb_pixel_at(ux, uy);
    const auto* yuv = std::get_if<yuv_image_t>(&image.image);
    if (!yuv)
        throw std::runtime_error(unsupported_image);
    const yuv_format_t& f = yuv->get_yuv_format();
    if (f.format != yuv_layout::nv12 && f.format != yuv_layout::i420)
        throw std::invalid_argument("Incorrect yuv format");
    const std::uint8_t luma = yuv->y_pixel_at(ux, uy);
    // Pairing the two samples gives NV12 order whichever of the two layouts was stored, so one
    // converter serves both.
    const std::uint8_t uv[2] = {yuv->u_pixel_at(ux, uy), yuv->v_pixel_at(ux, uy)};
    std::uint8_t bgr[3] = {};
    libyuv::NV12ToRGB24Matrix(&luma, 1, uv, 2, bgr, 3,
                              nn::get_yuv_conversion_coeffs(f.range, f.standard == color_std::bt709), 1, 1);
    // libyuv writes RGB24 with blue first, so the bytes are reversed.
    return {bgr[2], bgr[1], bgr[0]};
}

} // namespace zvl::features
