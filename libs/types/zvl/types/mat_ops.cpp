#include "zvl/types/mat_ops.hpp"

#include "zvl/types/full_image.hpp"
#include "zvl/types/transformation.hpp"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace zvl {

void apply_transformation_to_mat(const cv::Mat& src, cv::Mat& dst, const transformation& t,
                                 std::uint8_t border_value, int border_mode)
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

} // namespace zvl
