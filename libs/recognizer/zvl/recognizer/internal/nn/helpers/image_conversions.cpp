/*
 * Turns a camera image, interleaved or YUV, into RGB matrices, YUV planes and planar float
 * tensors. yuv_of and bpc8_of pick the image kind, and each kind takes its own path to the same
 * output. fill_yuv_planar_input chains the steps for one network input:
 * transform_fullimg_yuv_into_buf resamples into the scratch buffer, the chroma is parted into U
 * and V, and plane_to_float writes three planes one behind the other. The steps agree on fixed
 * offsets in the scratch buffer, so its layout cannot be changed in one place alone.
 */
#include "zvl/recognizer/internal/nn/helpers/image_conversions.hpp"

#include "zvl/recognizer/internal/recognizer_errors.hpp"

#include <zvl/types/frame_data.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/image_plane_helpers.hpp>
#include <zvl/types/mat_ops.hpp>
#include <zvl/types/transformation.hpp>
#include <zvl/utils/errors.hpp>
#include <zvl/utils/perf_meter.hpp>

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cstring>
#include <stdexcept>

namespace zvl::nn {

namespace {

namespace errors = recognizer_errors;

constexpr const char* unsupported_image = "Unsupported image type";

using plane_helpers::ceil_div;
using plane_helpers::chroma_transformation;
using plane_helpers::luma_transformation;
using plane_helpers::mat_in;
using plane_helpers::plane_mat;
using plane_helpers::rgb_offsets_of;

const yuv_image_t* yuv_of(const full_image_t& image) { return std::get_if<yuv_image_t>(&image.image); }

const bpc8_image_t* bpc8_of(const full_image_t& image) { return std::get_if<bpc8_image_t>(&image.image); }

const libyuv::YuvConstants* coeffs_of(const yuv_image_t& yuv)
{
    const auto& f = yuv.get_yuv_format();
    return get_yuv_conversion_coeffs(f.range, f.standard == color_std::bt709);
}

} // namespace

namespace {

// The R, G, B bytes of an interleaved image into rgb (sized to it).
void copy_rgb(const cv::Mat& image, interfaces::pixel_format format, cv::Mat& rgb)
{
    const auto offsets = rgb_offsets_of(format);
    // The step is the source's own pixel size, so a fourth byte is passed over. The two matrices
    // must not share memory: from B, G, R input, dst[0] would overwrite the B that dst[2] still
    // has to read.
    const int bpp = static_cast<int>(image.elemSize());
    rgb.create(image.rows, image.cols, CV_8UC3);
    for (int y = 0; y < image.rows; ++y) {
        const std::uint8_t* src = image.ptr<std::uint8_t>(y);
        std::uint8_t* dst = rgb.ptr<std::uint8_t>(y);
        for (int x = 0; x < image.cols; ++x, src += bpp, dst += 3) {
            dst[0] = src[offsets[0]];
            dst[1] = src[offsets[1]];
            dst[2] = src[offsets[2]];
        }
    }
}

} // namespace

cv::Mat bpc8_image_to_mat(const cv::Mat& image, interfaces::pixel_format format)
{
    cv::Mat rgb;
    copy_rgb(image, format, rgb);
    return rgb;
}

nv12_planes full_image_to_nv12_mats(const full_image_t& image)
{
    const yuv_image_t* yuv = yuv_of(image);
    if (!yuv)
        throw std::runtime_error(unsupported_image);
    switch (yuv->get_yuv_format().format) {
    case yuv_layout::nv12:
        // These matrices look into the image's own planes and are valid only as long as its memory
        // is; the i420 case below owns its merged chroma.
        return {plane_mat(image, 0), plane_mat(image, 1)};
    case yuv_layout::i420: {
        nv12_planes planes{plane_mat(image, 0), {}};
        const cv::Mat uv[2] = {plane_mat(image, 1), plane_mat(image, 2)};
        cv::merge(uv, 2, planes.chroma);
        return planes;
    }
    }
    raise<std::invalid_argument>(errors::conversions_unit, errors::conversion_nv12_layout_line,
                                 errors::conversion_incorrect_yuv);
}

i420_planes full_image_to_i420_mats(const full_image_t& image)
{
    const yuv_image_t* yuv = yuv_of(image);
    if (!yuv)
        throw std::runtime_error(unsupported_image);
    if (yuv->get_yuv_format().format != yuv_layout::i420)
        raise<std::invalid_argument>(errors::conversions_unit, errors::conversion_i420_layout_line,
                                     errors::conversion_incorrect_yuv);
    return {plane_mat(image, 0), plane_mat(image, 1), plane_mat(image, 2)};
}

cv::Mat full_image_to_mat(const full_image_t& image)
{
    cv::Mat rgb;
    full_image_to_mat(image, rgb);
    return rgb;
}

void full_image_to_mat(const full_image_t& image, cv::Mat& rgb)
{
    if (const bpc8_image_t* bpc8 = bpc8_of(image)) {
        copy_rgb(plane_mat(image, 0), bpc8->get_pixel_format(), rgb);
        return;
    }
    const yuv_image_t* yuv = yuv_of(image);
    if (!yuv)
        throw std::runtime_error(unsupported_image);
    // The image's own range and standard decide the conversion.
    const libyuv::YuvConstants* coeffs = coeffs_of(*yuv);
    const cv::Mat y = plane_mat(image, 0);
    rgb.create(y.rows, y.cols, CV_8UC3);
    if (yuv->get_yuv_format().format == yuv_layout::i420) {
        const i420_planes p = full_image_to_i420_mats(image);
        libyuv::I420ToRGB24Matrix(p.luma.data, int(p.luma.step[0]), p.u.data, int(p.u.step[0]), p.v.data,
                                  int(p.v.step[0]), rgb.data, int(rgb.step[0]), coeffs, y.cols, y.rows);
    } else {
        const nv12_planes p = full_image_to_nv12_mats(image);
        libyuv::NV12ToRGB24Matrix(p.luma.data, int(p.luma.step[0]), p.chroma.data, int(p.chroma.step[0]), rgb.data,
                                  int(rgb.step[0]), coeffs, y.cols, y.rows);
    }
    // libyuv's RGB24 lies in memory as B, G, R. Size and type stay the same, so the swap keeps the
    // caller's buffer.
    cv::cvtColor(rgb, rgb, cv::COLOR_BGR2RGB);
}

nv12_planes transform_fullimg_yuv_into_buf(const full_image_t& image, std::uint8_t* buffer, std::int32_t width,
                                           std::int32_t height, const transformation& t, int border_mode,
                                           std::int32_t subsampling)
{
    thread_local utils::perf_meter meter("transform_fullimg_yuv_into_buf");
    const utils::perf_meter_scope timing(meter);

    std::uint8_t* cursor = buffer;
    nv12_planes out;
    // Luma takes width x height bytes and chroma at subsampling 1 twice that, so at 192 x 192 the
    // planes end at byte 110592, where the RGB copy below begins. Rounding up gives 5 columns at
    // subsampling 2 a chroma width of 3.
    out.luma = mat_in(cursor, height, width, CV_8UC1);
    out.chroma = mat_in(cursor, ceil_div(height, subsampling), ceil_div(width, subsampling), CV_8UC2);

    if (bpc8_of(image)) {
        // A null buffer has to stay null: with the offset added it would pass for real memory.
        std::uint8_t* rgb_buffer = buffer ? buffer + std::size_t(3) * width * height : nullptr;
        const cv::Mat rgb = transform_fullimg_rgb_into_buf(image, rgb_buffer, width, height, t, border_mode, 1);
        cv::Mat yuv;
        cv::cvtColor(rgb, yuv, cv::COLOR_RGB2YUV);
        // At subsampling 1 uv is out.chroma itself, so mixChannels fills the result directly;
        // otherwise it fills a full-size temporary that is averaged down afterwards.
        cv::Mat uv = subsampling == 1 ? out.chroma : cv::Mat(yuv.size(), CV_8UC2);
        cv::Mat outputs[2] = {out.luma, uv};
        // Output channels are numbered across both matrices: Y goes to 0, the luma, and U and V to
        // 1 and 2, the two chroma channels.
        const int pairs[] = {0, 0, 1, 1, 2, 2};
        cv::mixChannels(&yuv, 1, outputs, 2, pairs, 3);
        if (subsampling != 1)
            cv::resize(uv, out.chroma, out.chroma.size(), 0, 0, cv::INTER_AREA);
        return out;
    }
    if (!yuv_of(image))
        throw std::runtime_error(unsupported_image);
    const nv12_planes src = full_image_to_nv12_mats(image);
    apply_transformation_to_mat(src.luma, out.luma, luma_transformation(image, t), 0, border_mode);
    // The chroma gets 128, the colourless level of 8-bit U and V, where the luma gets 0.
    apply_transformation_to_mat(src.chroma, out.chroma, chroma_transformation(image, t, subsampling), 128, border_mode);
    return out;
}

nv12_planes fill_yuv_planar_input(const frame_data& frame, float* tensor, std::uint8_t* scratch, std::int32_t width,
                                  std::int32_t height, double scale, double offset, const transformation& t,
                                  int border_mode)
{
    const auto& image = frame.get_event<full_image_t>();
    // Subsampling 1 gives chroma at full size, which the three equal tensor planes need: at 192 x
    // 192 they start at floats 0, 36864 and 73728.
    nv12_planes planes = transform_fullimg_yuv_into_buf(image, scratch, width, height, t, border_mode, 1);
    // U and V apart, in the scratch after the planes (3 x width x height
    // bytes on), so a frame allocates nothing.
    const std::size_t plane = std::size_t(width) * height;
    // These planes reuse the bytes where an interleaved image had its RGB copy, no longer needed
    // here. The returned luma and chroma end at 3 x plane and are left alone.
    cv::Mat uv[2] = {scratch ? cv::Mat(height, width, CV_8UC1, scratch + 3 * plane) : cv::Mat(height, width, CV_8UC1),
                     scratch ? cv::Mat(height, width, CV_8UC1, scratch + 4 * plane) : cv::Mat(height, width, CV_8UC1)};
    const int pairs[] = {0, 0, 1, 1};
    cv::mixChannels(&planes.chroma, 1, uv, 2, pairs, 2);
    plane_to_float(planes.luma, tensor, scale, offset);
    plane_to_float(uv[0], tensor + plane, scale, offset);
    plane_to_float(uv[1], tensor + 2 * plane, scale, offset);
    return planes;
}

// The buffer and the size are ignored; cv::split allocates each plane, and split_to_planar relies
// on that to write over the image's memory.
std::vector<cv::Mat> split_channels(const cv::Mat& image, float*, std::int32_t, std::int32_t)
{
    std::vector<cv::Mat> planes;
    cv::split(image, planes);
    return planes;
}

void split_to_planar(const cv::Mat& image, float* tensor, std::int32_t width, std::int32_t height, double scale,
                     double offset)
{
    // The channels are separated before any float is written, so the tensor
    // may share memory with the image.
    const std::vector<cv::Mat> planes = split_channels(image, tensor, width, height);
    const std::size_t plane = std::size_t(width) * height;
    // The offsets come from width and height, so the image must have that size.
    for (std::size_t k = 0; k < planes.size(); ++k)
        plane_to_float(planes[k], tensor + k * plane, scale, offset);
}

void plane_to_float(const cv::Mat& plane, float* dst, double scale, double offset)
{
    // Floats that need no arithmetic are copied, or left where they are when the plane already
    // starts at dst. Rows with padding go one by one because dst is packed.
    if (scale == 1.0 && offset == 0.0 && plane.type() == CV_32FC1) {
        if (plane.ptr<float>() == dst)
            return;
        if (plane.isContinuous()) {
            std::memcpy(dst, plane.data, plane.total() * sizeof(float));
        } else {
            for (int y = 0; y < plane.rows; ++y)
                std::memcpy(dst + std::size_t(y) * plane.cols, plane.ptr<float>(y), plane.cols * sizeof(float));
        }
        return;
    }
    // convertTo finds a matrix of the right size and type and writes through it into dst. With
    // scale 1 / 127.5 and offset -1, a byte of 0 becomes -1 and 255 becomes 1.
    cv::Mat view(plane.rows, plane.cols, CV_32FC1, dst);
    plane.convertTo(view, CV_32F, scale, offset);
}

int rgb_to_yuv_i420(color_range range, const std::uint8_t* src, int src_stride, std::uint8_t* y, int y_stride,
                    std::uint8_t* u, int u_stride, std::uint8_t* v, int v_stride, int width, int height)
{
    thread_local utils::perf_meter meter("rgb_to_yuv_i420");
    const utils::perf_meter_scope timing(meter);
    // U and V hold (width + 1) / 2 by (height + 1) / 2 samples, so a 5 x 3 image needs 3 x 2 of
    // each.
    switch (range) {
    case color_range::video:
        return libyuv::RGB24ToI420(src, src_stride, y, y_stride, u, u_stride, v, v_stride, width, height);
    case color_range::full:
        return libyuv::RGB24ToJ420(src, src_stride, y, y_stride, u, u_stride, v, v_stride, width, height);
    }
    raise<std::logic_error>(errors::conversions_unit, errors::conversion_color_range_line,
                            errors::conversion_color_range);
}

} // namespace zvl::nn
