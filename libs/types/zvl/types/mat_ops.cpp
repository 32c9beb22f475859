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
// Linear only where the map enlarges; nearest keeps edges of masks and
// quarter turns exact.
bool enlarges(const float* m) { return (m[0] * m[0] + m[3] * m[3]) * (m[1] * m[1] + m[4] * m[4]) > 1.1f; }

// Pixel (i, j) covers [i, i+1) x [j, j+1) here, while OpenCV puts pixel
// centres on integers: the half terms move between the two.
cv::Matx23f opencv_affine(const float* m)
{
    return {m[0], m[1], m[2] + (m[0] + m[1] - 1.f) / 2.f, m[3], m[4], m[5] + (m[3] + m[4] - 1.f) / 2.f};
}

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

    int interpolation = enlarges(m) ? cv::INTER_LINEAR : cv::INTER_NEAREST;
    cv::Scalar border = cv::Scalar::all(border_value);

    if (t.is_affine()) {
        const cv::Matx23f a = opencv_affine(m);
        if (copy_quarter_turn(src, dst, a))
            return;
        cv::warpAffine(src, dst, a, dst.size(), interpolation, border_mode, border);
    } else {
        cv::Matx33f p(m[0], m[1], m[2] + (m[0] + m[1] - m[8]) / 2.f, m[3], m[4], m[5] + (m[3] + m[4] - m[8]) / 2.f,
                      m[6], m[7], m[8]);
        cv::warpPerspective(src, dst, p, dst.size(), interpolation, border_mode, border);
    }
}

namespace {

// OpenCV's fixed-point affine warp of one 8-bit channel with a constant
// border of 0: map coordinates in 1/1024 pixel, bilinear weights in 1/32
// pixel steps and 15 fraction bits, both rounded as OpenCV rounds them.
void warp_affine_mask(const cv::Mat& src, cv::Mat& dst, const cv::Matx23f& forward, bool linear)
{
    constexpr int ab_bits = 10;
    constexpr int ab_scale = 1 << ab_bits;
    constexpr int inter_bits = 5;
    constexpr int tab_size = 1 << inter_bits;
    constexpr int coef_bits = 15;
    // The destination-to-source map, inverted in double as OpenCV does.
    double m[6] = {forward(0, 0), forward(0, 1), forward(0, 2), forward(1, 0), forward(1, 1), forward(1, 2)};
    double d = m[0] * m[4] - m[1] * m[3];
    d = d != 0 ? 1. / d : 0;
    const double a11 = m[4] * d, a22 = m[0] * d;
    m[0] = a11;
    m[1] *= -d;
    m[3] *= -d;
    m[4] = a22;
    const double b1 = -m[0] * m[2] - m[1] * m[5];
    const double b2 = -m[3] * m[2] - m[4] * m[5];
    m[2] = b1;
    m[5] = b2;

    const int round_delta = linear ? ab_scale / tab_size / 2 : ab_scale / 2;
    const int width = src.cols, height = src.rows;
    const auto step = static_cast<std::ptrdiff_t>(src.step[0]);
    const std::uint8_t* s = src.ptr<std::uint8_t>(0);
    auto sample = [&](int x, int y) -> int {
        return x >= 0 && y >= 0 && x < width && y < height ? s[y * step + x] : 0;
    };
    // The columns of a row whose source point lies within two pixels of the
    // source: every other pixel is border.
    auto columns_near = [](double a, double c, int size, double& low, double& high) {
        if (std::abs(a) < 1e-12) {
            if (c < -2.0 || c > size + 1.0) {
                low = 1.0;
                high = 0.0;
            }
            return;
        }
        double from = (-2.0 - c) / a, to = (size + 1.0 - c) / a;
        if (from > to)
            std::swap(from, to);
        low = std::max(low, from);
        high = std::min(high, to);
    };
    for (int y = 0; y < dst.rows; ++y) {
        std::uint8_t* out = dst.ptr<std::uint8_t>(y);
        double low = 0.0, high = dst.cols - 1.0;
        columns_near(m[0], m[1] * y + m[2], width, low, high);
        columns_near(m[3], m[4] * y + m[5], height, low, high);
        const int first = low > high ? dst.cols : std::max(0, static_cast<int>(std::floor(low)) - 1);
        const int last = low > high ? dst.cols - 1 : std::min(dst.cols - 1, static_cast<int>(std::ceil(high)) + 1);
        std::fill(out, out + first, std::uint8_t{0});
        std::fill(out + last + 1, out + dst.cols, std::uint8_t{0});
        const int x0 = cv::saturate_cast<int>((m[1] * y + m[2]) * ab_scale) + round_delta;
        const int y0 = cv::saturate_cast<int>((m[4] * y + m[5]) * ab_scale) + round_delta;
        for (int x = first; x <= last; ++x) {
            const int ax = x0 + cv::saturate_cast<int>(m[0] * x * ab_scale);
            const int ay = y0 + cv::saturate_cast<int>(m[3] * x * ab_scale);
            if (!linear) {
                const int sx = cv::saturate_cast<short>(ax >> ab_bits);
                const int sy = cv::saturate_cast<short>(ay >> ab_bits);
                out[x] = static_cast<std::uint8_t>(sample(sx, sy));
                continue;
            }
            const int fine_x = ax >> (ab_bits - inter_bits);
            const int fine_y = ay >> (ab_bits - inter_bits);
            const int sx = cv::saturate_cast<short>(fine_x >> inter_bits);
            const int sy = cv::saturate_cast<short>(fine_y >> inter_bits);
            if (sx >= width || sx + 1 < 0 || sy >= height || sy + 1 < 0) {
                out[x] = 0;
                continue;
            }
            const int fx = fine_x & (tab_size - 1), fy = fine_y & (tab_size - 1);
            const int w0 = (tab_size - fy) * (tab_size - fx) * 32, w1 = (tab_size - fy) * fx * 32;
            const int w2 = fy * (tab_size - fx) * 32, w3 = fy * fx * 32;
            const int sum =
                sample(sx, sy) * w0 + sample(sx + 1, sy) * w1 + sample(sx, sy + 1) * w2 + sample(sx + 1, sy + 1) * w3;
            out[x] = cv::saturate_cast<std::uint8_t>((sum + (1 << (coef_bits - 1))) >> coef_bits);
        }
    }
}

} // namespace

void apply_transformation_to_mask(const cv::Mat& src, cv::Mat& dst, const transformation& t)
{
    const float* m = t.data();
    if (src.type() != CV_8UC1 || dst.type() != CV_8UC1 || t == transformation() || !t.is_affine()) {
        apply_transformation_to_mat(src, dst, t, 0, 0);
        return;
    }
    const cv::Matx23f a = opencv_affine(m);
    if (copy_quarter_turn(src, dst, a))
        return;
    warp_affine_mask(src, dst, a, enlarges(m));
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
