/*
 * Warps a full image into a width by height picture and returns it as packed R, G, B, either in a
 * buffer supplied by the caller or in memory of its own. Packed images are warped in their own
 * layout and then reduced to three channels. YUV images have each plane warped separately, and
 * libyuv then converts the result with coefficients chosen from the image's range and colour
 * standard. Small helpers describe channel positions and wrap planes as matrices without copying.
 */
#include "zvl/types/feature_image_helpers.hpp"

#include "zvl/types/full_image.hpp"
#include "zvl/types/image_plane_helpers.hpp"
#include "zvl/types/internal/types_errors.hpp"
#include "zvl/types/mat_ops.hpp"
#include "zvl/types/transformation.hpp"

#include <zvl/utils/errors.hpp>
#include <zvl/utils/perf_meter.hpp>

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <stdexcept>

namespace zvl::nn {

namespace {

namespace errors = types_errors;

constexpr const char* unsupported_image = "Unsupported image type";

using plane_helpers::ceil_div;
using plane_helpers::chroma_transformation;
using plane_helpers::luma_transformation;
using plane_helpers::mat_in;
using plane_helpers::plane_mat;
using plane_helpers::rgb_offsets_of;
using plane_helpers::scale;

int channels_of(interfaces::pixel_format format)
{
    return format == interfaces::pixel_format::rgb || format == interfaces::pixel_format::bgr ? 3 : 4;
}

} // namespace

const libyuv::YuvConstants* get_yuv_conversion_coeffs(color_range range, bool bt709)
{
    // Both enumerators return, so the raise below is reached just for a value outside them. The
    // JPEG constants are the full-range form of BT.601.
    switch (range) {
    case color_range::video:
        return bt709 ? &libyuv::kYuvH709Constants : &libyuv::kYuvI601Constants;
    case color_range::full:
        return bt709 ? &libyuv::kYuvF709Constants : &libyuv::kYuvJPEGConstants;
    }
    raise<std::invalid_argument>(errors::conversions_unit, errors::conversion_coeffs_line,
                                 errors::conversion_incorrect_yuv);
}

void convert_to_rgb(cv::Mat& image, interfaces::pixel_format format)
{
    // Looking up the offsets first means that an unknown layout throws before any pixel is
    // touched, and that the default case further down can only be argb.
    const auto offsets = rgb_offsets_of(format);
    if (format == interfaces::pixel_format::rgb)
        return;
    // OpenCV leaves u null for a matrix built over outside memory. The result then has to stay in
    // that memory, because the caller expects to find it there.
    if (!image.u) {
        // Over a caller's buffer: compact front to back, where every write
        // lands at or before the bytes it reads.
        const int bpp = static_cast<int>(image.elemSize());
        std::uint8_t* base = image.data;
        std::uint8_t* out = base;
        for (int y = 0; y < image.rows; ++y) {
            const std::uint8_t* row = base + y * image.step[0];
            for (int x = 0; x < image.cols; ++x, out += 3) {
                const std::uint8_t* px = row + x * bpp;
                // The three values are read before the first write, because with three-byte pixels
                // source and target are the same bytes. With four-byte pixels, pixel 5 of the
                // first row is read from byte 20 and written at byte 15.
                const std::uint8_t r = px[offsets[0]], g = px[offsets[1]], b = px[offsets[2]];
                out[0] = r;
                out[1] = g;
                out[2] = b;
            }
        }
        // The new header has tightly packed rows and still does not own the memory.
        image = cv::Mat(image.rows, image.cols, CV_8UC3, base);
        return;
    }
    cv::Mat rgb;
    switch (format) {
    case interfaces::pixel_format::rgba:
        cv::cvtColor(image, rgb, cv::COLOR_RGBA2RGB);
        break;
    case interfaces::pixel_format::bgr:
        cv::cvtColor(image, rgb, cv::COLOR_BGR2RGB);
        break;
    case interfaces::pixel_format::bgra:
        cv::cvtColor(image, rgb, cv::COLOR_BGRA2RGB);
        break;
    default: {
        // argb: to R, G, B, A first.
        cv::Mat rgba(image.size(), CV_8UC4);
        // Each pair is a source channel followed by its target: alpha goes from 0 to 3, and red,
        // green and blue move down by one.
        const int pairs[] = {0, 3, 1, 0, 2, 1, 3, 2};
        cv::mixChannels(&image, 1, &rgba, 1, pairs, 4);
        cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
        break;
    }
    }
    image = rgb;
}

cv::Mat transform_fullimg_rgb_into_buf(const full_image_t& image, std::uint8_t* buffer, std::int32_t width,
                                       std::int32_t height, const transformation& t, int border_mode,
                                       std::int32_t subsampling)
{
    thread_local utils::perf_meter meter("transform_fullimg_rgb_into_buf");
    const utils::perf_meter_scope timing(meter);

    if (const auto* bpc8 = std::get_if<bpc8_image_t>(&image.image)) {
        const cv::Mat src = plane_mat(image, 0);
        const int type = CV_8UC(channels_of(bpc8->get_pixel_format()));
        // When there is no buffer the matrix allocates its own memory, and convert_to_rgb tells
        // the two cases apart by that. A supplied buffer must hold width * height pixels at the
        // source's channel count, not just three bytes each.
        cv::Mat dst = buffer ? cv::Mat(height, width, type, buffer) : cv::Mat(height, width, type);
        apply_transformation_to_mat(src, dst, luma_transformation(image, t), 0, border_mode);
        convert_to_rgb(dst, bpc8->get_pixel_format());
        return dst;
    }
    const auto* yuv = std::get_if<yuv_image_t>(&image.image);
    if (!yuv)
        throw std::runtime_error(unsupported_image);

    // The image's own range and standard decide the conversion; libyuv
    // writes B, G, R after the planes.
    const auto& format = yuv->get_yuv_format();
    const libyuv::YuvConstants* coeffs = get_yuv_conversion_coeffs(format.range, format.standard == color_std::bt709);
    // The planes take the front of the buffer and the RGB picture starts at 3 * width * height, so
    // the buffer needs twice that in total. At 640 x 480 the picture begins at byte 921600 and
    // ends at 1843200.
    cv::Mat rgb = buffer ? cv::Mat(height, width, CV_8UC3, buffer + std::size_t(3) * width * height)
                         : cv::Mat(height, width, CV_8UC3);
    std::uint8_t* cursor = buffer;
    const int cw = ceil_div(width, subsampling), ch = ceil_div(height, subsampling);
    cv::Mat luma = mat_in(cursor, height, width, CV_8UC1);
    const transformation chroma_t = chroma_transformation(image, t, subsampling);
    apply_transformation_to_mat(plane_mat(image, 0), luma, luma_transformation(image, t), 0, border_mode);
    if (format.format == yuv_layout::i420) {
        cv::Mat u = mat_in(cursor, ch, cw, CV_8UC1);
        cv::Mat v = mat_in(cursor, ch, cw, CV_8UC1);
        // 128 is the neutral chroma value, matching the 0 passed for luma; 0 here would stand for
        // a strong tint instead of black.
        apply_transformation_to_mat(plane_mat(image, 1), u, chroma_t, 128, border_mode);
        apply_transformation_to_mat(plane_mat(image, 2), v, chroma_t, 128, border_mode);
        libyuv::I420ToRGB24Matrix(luma.data, int(luma.step[0]), u.data, int(u.step[0]), v.data, int(v.step[0]),
                                  rgb.data, int(rgb.step[0]), coeffs, width, height);
    } else {
        // A layout other than i420 is read as one plane of interleaved chroma pairs, hence the two
        // channels.
        cv::Mat chroma = mat_in(cursor, ch, cw, CV_8UC2);
        apply_transformation_to_mat(plane_mat(image, 1), chroma, chroma_t, 128, border_mode);
        libyuv::NV12ToRGB24Matrix(luma.data, int(luma.step[0]), chroma.data, int(chroma.step[0]), rgb.data,
                                  int(rgb.step[0]), coeffs, width, height);
    }
    // Size and type do not change, so OpenCV keeps the storage and the result stays in the
    // caller's buffer.
    cv::cvtColor(rgb, rgb, cv::COLOR_BGR2RGB);
    return rgb;
}

namespace plane_helpers {

std::array<int, 3> rgb_offsets_of(interfaces::pixel_format format)
{
    switch (format) {
    case interfaces::pixel_format::rgb:
    case interfaces::pixel_format::rgba:
        return {0, 1, 2};
    case interfaces::pixel_format::bgr:
    case interfaces::pixel_format::bgra:
        return {2, 1, 0};
    case interfaces::pixel_format::argb:
        return {1, 2, 3};
    }
    raise<std::runtime_error>(errors::conversions_unit, errors::conversion_pixel_format_line,
                              errors::conversion_pixel_format);
}

cv::Mat plane_mat(const full_image_t& image, int index)
{
    const auto& p = image.planes[static_cast<std::size_t>(index)];
    // The matrix borrows the plane's memory, so it must not outlive the image. The explicit row
    // step lets rows carry padding.
    return cv::Mat(p.height, p.width, CV_8UC(p.bytes_per_pixel), p.base_ptr, static_cast<std::size_t>(p.bytes_per_row));
}

} // namespace plane_helpers

} // namespace zvl::nn
