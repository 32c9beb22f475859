#include "zvl/types/mat_ops.hpp"

#include "zvl/types/full_image.hpp"
#include "zvl/types/transformation.hpp"

#include <libyuv/planar_functions.h>
#include <libyuv/rotate.h>
#include <libyuv/rotate_argb.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace zvl {

namespace {

bool near_integer(float v, int& out)
{
    float r = std::round(v);
    if (std::fabs(v - r) > 1e-3f)
        return false;
    out = static_cast<int>(r);
    return true;
}

// How one of the eight whole-pixel maps is done as a clockwise rotation of
// the source, read bottom row first where `flip_rows` says so (a negative
// stride, so the flip costs nothing). Indexed by [swap][sx == -1][sy == -1],
// with the map written as an optional transpose followed by x -> sx x and
// y -> sy y.
struct rotation_step {
    libyuv::RotationMode mode;
    bool flip_rows;
};

constexpr rotation_step rotation_steps[2][2][2] = {
    // Rows and columns keep their roles.
    {{{libyuv::kRotate0, false}, {libyuv::kRotate0, true}}, {{libyuv::kRotate180, true}, {libyuv::kRotate180, false}}},
    // Rows become columns.
    {{{libyuv::kRotate90, true}, {libyuv::kRotate270, false}},
     {{libyuv::kRotate90, false}, {libyuv::kRotate270, true}}},
};

// Interleaved pairs (NV12 chroma) turned as pairs: split into two planes
// while rotating, then interleaved again, both through the library's vector
// code.
void rotate_pairs(const std::uint8_t* src, int src_stride, std::uint8_t* dst, int dst_stride, int cols, int rows,
                  libyuv::RotationMode mode)
{
    const bool quarter = mode == libyuv::kRotate90 || mode == libyuv::kRotate270;
    const int out_cols = quarter ? rows : cols, out_rows = quarter ? cols : rows;
    const std::size_t plane = std::size_t(out_cols) * out_rows;
    const color_plane split = make_color_plane_for_overwrite(2 * plane);
    libyuv::SplitRotateUV(src, src_stride, split.get(), out_cols, split.get() + plane, out_cols, cols, rows, mode);
    libyuv::MergeUVPlane(split.get(), out_cols, split.get() + plane, out_cols, dst, dst_stride, out_cols, out_rows);
}

// Moves whole pixels of 1, 2 or 4 bytes through libyuv's rotations; false
// for other pixel sizes.
bool rotate_whole_pixels(const cv::Mat& src, cv::Mat& dst, bool swap, int sx, int sy)
{
    const int channels = src.channels();
    if (channels != 1 && channels != 2 && channels != 4)
        return false;
    const rotation_step step = rotation_steps[swap ? 1 : 0][sx == -1 ? 1 : 0][sy == -1 ? 1 : 0];
    const int src_step = static_cast<int>(src.step[0]);
    const int dst_step = static_cast<int>(dst.step[0]);
    const std::uint8_t* from = src.data;
    int from_step = src_step;
    if (step.flip_rows) {
        from += std::size_t(src.rows - 1) * src.step[0];
        from_step = -src_step;
    }
    switch (channels) {
    case 1:
        libyuv::RotatePlane(from, from_step, dst.data, dst_step, src.cols, src.rows, step.mode);
        break;
    case 2:
        rotate_pairs(from, from_step, dst.data, dst_step, src.cols, src.rows, step.mode);
        break;
    case 4:
        libyuv::ARGBRotate(from, from_step, dst.data, dst_step, src.cols, src.rows, step.mode);
        break;
    }
    return true;
}

// A map that only turns by quarter turns and mirrors, and takes the source
// exactly onto the destination, moves whole pixels: a rotation (libyuv for
// 1, 2 and 4 bytes per pixel, transpose and flip otherwise) does it without
// the warp's per-pixel mapping, with the same result as the nearest warp. m
// is in OpenCV's convention; false when the map is anything else.
bool copy_quarter_turn(const cv::Mat& src, cv::Mat& dst, const cv::Matx23f& m)
{
    int a, b, c, d, tx, ty;
    if (!near_integer(m(0, 0), a) || !near_integer(m(0, 1), b) || !near_integer(m(1, 0), c) ||
        !near_integer(m(1, 1), d) || !near_integer(m(0, 2), tx) || !near_integer(m(1, 2), ty))
        return false;
    bool swap = a == 0 && d == 0 && std::abs(b) == 1 && std::abs(c) == 1;
    bool keep = b == 0 && c == 0 && std::abs(a) == 1 && std::abs(d) == 1;
    if (!swap && !keep)
        return false;
    // After an optional transpose, x_dst = sx * x + tx and y_dst = sy * y + ty.
    int sx = swap ? b : a, sy = swap ? c : d;
    int w = swap ? src.rows : src.cols, h = swap ? src.cols : src.rows;
    if (dst.cols != w || dst.rows != h || tx != (sx == 1 ? 0 : w - 1) || ty != (sy == 1 ? 0 : h - 1))
        return false;
    if (src.depth() == CV_8U && dst.type() == src.type() && rotate_whole_pixels(src, dst, swap, sx, sy))
        return true;
    bool flip = sx == -1 || sy == -1;
    int flip_code = sx == -1 ? (sy == -1 ? -1 : 1) : 0;
    if (swap) {
        // Straight into the destination and flipped in place: a fresh
        // intermediate buffer costs more than the transpose itself.
        cv::transpose(src, dst);
        if (flip)
            cv::flip(dst, dst, flip_code);
    } else if (flip) {
        cv::flip(src, dst, flip_code);
    } else {
        src.copyTo(dst);
    }
    return true;
}

} // namespace

void apply_transformation_to_mat(const cv::Mat& src, cv::Mat& dst, const transformation& t, std::uint8_t border_value,
                                 int border_mode)
{
    const float* m = t.data();
    if (t == transformation()) {
        int rows = std::min(src.rows, dst.rows);
        std::size_t pixel = src.elemSize();
        if (src.cols == dst.cols && src.isContinuous() && dst.isContinuous()) {
            std::memcpy(dst.data, src.data, std::size_t(rows) * src.cols * pixel);
            return;
        }
        std::size_t row_bytes = std::size_t(std::min(src.cols, dst.cols)) * pixel;
        for (int r = 0; r < rows; ++r)
            std::memcpy(dst.ptr(r), src.ptr(r), row_bytes);
        return;
    }

    // Linear only where the map enlarges; nearest keeps edges of masks and
    // quarter turns exact.
    int interpolation =
        (m[0] * m[0] + m[3] * m[3]) * (m[1] * m[1] + m[4] * m[4]) > 1.1f ? cv::INTER_LINEAR : cv::INTER_NEAREST;
    cv::Scalar border = cv::Scalar::all(border_value);

    // Pixel (i, j) covers [i, i+1) x [j, j+1) here, while OpenCV puts pixel
    // centres on integers: the half terms move between the two.
    if (t.is_affine()) {
        cv::Matx23f a(m[0], m[1], m[2] + (m[0] + m[1] - 1.f) / 2.f, m[3], m[4], m[5] + (m[3] + m[4] - 1.f) / 2.f);
        if (copy_quarter_turn(src, dst, a))
            return;
        cv::warpAffine(src, dst, a, dst.size(), interpolation, border_mode, border);
    } else {
        cv::Matx33f p(m[0], m[1], m[2] + (m[0] + m[1] - m[8]) / 2.f, m[3], m[4], m[5] + (m[3] + m[4] - m[8]) / 2.f,
                      m[6], m[7], m[8]);
        cv::warpPerspective(src, dst, p, dst.size(), interpolation, border_mode, border);
    }
}

cv::Mat full_image_as_mat(const full_image_t& image)
{
    const auto* bpc8 = std::get_if<bpc8_image_t>(&image.image);
    if (bpc8 == nullptr)
        throw std::runtime_error("Unsupported image type");
    const image_format& f = bpc8->get_format();
    return cv::Mat(int(f.height), int(f.width), CV_8UC(bpc8_image_t::bytes_per_pixel(bpc8->get_pixel_format())),
                   bpc8->get_data());
}

cv::Mat bytes_as_mat(void* data, int rows, int cols, int channels)
{
    return cv::Mat(rows, cols, CV_8UC(channels), data);
}

} // namespace zvl
