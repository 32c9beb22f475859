#include "zvl/recognizer/internal/features/face/camera_pixels.hpp"

#include <zvl/types/full_image.hpp>
#include <zvl/types/mat_ops.hpp>

#include <libyuv/convert_argb.h>
#include <opencv2/imgproc.hpp>

#include <stdexcept>

namespace zvl::features {

namespace {

constexpr const char* unsupported_image = "Unsupported image type";

const libyuv::YuvConstants* yuv_constants(const yuv_format_t& f)
{
    bool bt709 = f.standard == color_std::bt709;
    if (f.range == color_range::full)
        return bt709 ? &libyuv::kYuvF709Constants : &libyuv::kYuvJPEGConstants;
    return bt709 ? &libyuv::kYuvH709Constants : &libyuv::kYuvI601Constants;
}

// The interleaved pixels reordered to R, G, B.
cv::Mat bpc8_to_rgb(const cv::Mat& source, interfaces::pixel_format format)
{
    const auto offsets = bpc8_image_t::rgb_offsets(format);
    cv::Mat rgb(source.rows, source.cols, CV_8UC3);
    const int from_to[] = {offsets[0], 0, offsets[1], 1, offsets[2], 2};
    cv::mixChannels(&source, 1, &rgb, 1, from_to, 3);
    return rgb;
}

cv::Mat yuv_to_rgb(const yuv_image_t& yuv)
{
    const image_format& f = yuv.get_format();
    const int w = static_cast<int>(f.width), h = static_cast<int>(f.height);
    const int cw = static_cast<int>(chroma_width(f.width));
    cv::Mat bgr(h, w, CV_8UC3);
    const auto* k = yuv_constants(yuv.get_yuv_format());
    const std::uint8_t* y = yuv.get_y_plane().get();
    switch (yuv.get_yuv_format().format) {
    case yuv_layout::nv12:
        libyuv::NV12ToRGB24Matrix(y, w, yuv.get_uv_plane().get(), 2 * cw, bgr.data, static_cast<int>(bgr.step), k,
                                  w, h);
        break;
    case yuv_layout::i420:
        libyuv::I420ToRGB24Matrix(y, w, yuv.get_uv_plane().get(), cw, yuv.get_v_plane().get(), cw, bgr.data,
                                  static_cast<int>(bgr.step), k, w, h);
        break;
    default:
        throw std::invalid_argument("Incorrect yuv format");
    }
    // libyuv's RGB24 lies in memory as B, G, R.
    cv::cvtColor(bgr, bgr, cv::COLOR_BGR2RGB);
    return bgr;
}

} // namespace

cv::Mat camera_rgb(const full_image_t& image)
{
    if (const auto* bpc8 = std::get_if<bpc8_image_t>(&image.image))
        return bpc8_to_rgb(full_image_as_mat(image), bpc8->get_pixel_format());
    if (const auto* yuv = std::get_if<yuv_image_t>(&image.image))
        return yuv_to_rgb(*yuv);
    throw std::runtime_error(unsupported_image);
}

cv::Mat resample_camera_rgb(const full_image_t& image, int width, int height, const transformation& t)
{
    const transformation to_output = image.basis_transform.inverse() >> t;
    if (const auto* bpc8 = std::get_if<bpc8_image_t>(&image.image)) {
        // Resample first: the output is usually far smaller than the image.
        const cv::Mat source = full_image_as_mat(image);
        cv::Mat resampled = cv::Mat::zeros(height, width, source.type());
        apply_transformation_to_mat(source, resampled, to_output, 0, 0);
        return bpc8_to_rgb(resampled, bpc8->get_pixel_format());
    }
    const cv::Mat rgb = camera_rgb(image);
    cv::Mat resampled = cv::Mat::zeros(height, width, CV_8UC3);
    apply_transformation_to_mat(rgb, resampled, to_output, 0, 0);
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
    const auto layout = yuv->get_yuv_format().format;
    if (layout != yuv_layout::nv12 && layout != yuv_layout::i420)
        throw std::invalid_argument("Incorrect yuv format");
    const std::uint8_t luma = yuv->y_pixel_at(ux, uy);
    const std::uint8_t uv[2] = {yuv->u_pixel_at(ux, uy), yuv->v_pixel_at(ux, uy)};
    std::uint8_t bgr[3] = {};
    libyuv::NV12ToRGB24Matrix(&luma, 1, uv, 2, bgr, 3, yuv_constants(yuv->get_yuv_format()), 1, 1);
    return {bgr[2], bgr[1], bgr[0]};
}

} // namespace zvl::features
