#pragma once

// Small pieces shared by the camera-image conversions of this library and
// the recognizer's network inputs, so both read planes and map chroma the
// same way. Stateless; any thread.

#include <opencv2/core.hpp>

#include <zvl/pixel_formats.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/transformation.hpp>

#include <array>
#include <cstdint>

namespace zvl::nn::plane_helpers {

// Byte offsets of R, G and B inside one pixel of the interleaved format. A
// format above argb throws std::runtime_error "Unsupported pixel format.".
std::array<int, 3> rgb_offsets_of(interfaces::pixel_format format);

// A matrix over plane index of the image, sharing its memory.
cv::Mat plane_mat(const full_image_t& image, int index);

inline std::int32_t ceil_div(std::int32_t v, std::int32_t s) { return (v + s - 1) / s; }

inline transformation scale(float s)
{
    return transformation(transformation::mat_t{s, 0.f, 0.f, 0.f, s, 0.f, 0.f, 0.f, 1.f});
}

// Stored pixels of the image onto the output grid: first the inverse basis,
// then the caller's t.
inline transformation luma_transformation(const full_image_t& image, const transformation& t)
{
    return image.basis_transform.inverse() >> t;
}

// Half-size source chroma onto chroma written at 1/s of the output size.
inline transformation chroma_transformation(const full_image_t& image, const transformation& t,
                                            std::int32_t subsampling)
{
    return scale(2.f) >> luma_transformation(image, t) >> scale(1.f / static_cast<float>(subsampling));
}

// A rows x cols matrix at cursor, which then moves past it; with no cursor
// a matrix of its own.
inline cv::Mat mat_in(std::uint8_t*& cursor, int rows, int cols, int type)
{
    if (!cursor)
        return cv::Mat(rows, cols, type);
    cv::Mat m(rows, cols, type, cursor);
    cursor += m.total() * m.elemSize();
    return m;
}

} // namespace zvl::nn::plane_helpers
