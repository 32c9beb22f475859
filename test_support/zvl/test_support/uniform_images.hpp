/*
 * Each helper allocates its colour planes, fills them with constant bytes, and moves them into an
 * image together with a format built from the same width and height. The packed variant repeats a
 * whole pixel, while the two YUV variants fill a full-size luma plane and smaller chroma planes,
 * and differ in whether U and V share a plane.
 */
#pragma once

// Camera images of one colour, in every layout, for tests of the image
// conversions and of the features that read them.

#include <zvl/types/full_image.hpp>
#include <zvl/types/planar_image.hpp>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zvl::test {

// An interleaved image filled with one pixel value (bytes in the format's
// order).
inline zvl::full_image_t uniform_bpc8(std::uint32_t width, std::uint32_t height, zvl::interfaces::pixel_format format,
                                      const std::vector<std::uint8_t>& pixel, std::int32_t face_orientation = 0)
{
    // The pixel's length sets the bytes per pixel, so it must match `format`: 3 bytes in a 10 by
    // 10 image make a plane of 300 bytes.
    const std::size_t bpp = pixel.size();
    auto plane = zvl::make_color_plane(std::size_t(width) * height * bpp);
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
        for (std::size_t b = 0; b < bpp; ++b)
            plane.get()[i * bpp + b] = pixel[b];
    zvl::image_format f(width, height, zvl::camera_orientation::deg_0, false, face_orientation);
    return zvl::full_image_t(zvl::bpc8_image_t(std::move(plane), format, f));
}

// An nv12 image of one Y, U, V value.
inline zvl::full_image_t uniform_nv12(std::uint32_t width, std::uint32_t height, std::uint8_t y, std::uint8_t u,
                                      std::uint8_t v, zvl::color_range range = zvl::color_range::full,
                                      zvl::color_std standard = zvl::color_std::bt709,
                                      std::int32_t face_orientation = 0)
{
    const std::size_t cw = zvl::chroma_width(width), ch = zvl::chroma_height(height);
    auto luma = zvl::make_color_plane(std::size_t(width) * height);
    std::fill_n(luma.get(), std::size_t(width) * height, y);
    // One U and one V byte for each chroma position, hence twice the chroma area.
    auto chroma = zvl::make_color_plane(2 * cw * ch);
    // nv12 stores U before V in each pair; swapping them would give nv21 and a different colour.
    for (std::size_t i = 0; i < cw * ch; ++i) {
        chroma.get()[2 * i] = u;
        chroma.get()[2 * i + 1] = v;
    }
    zvl::image_format f(width, height, zvl::camera_orientation::deg_0, false, face_orientation);
    // The third plane is null because the second already holds both U and V.
    return zvl::full_image_t(
        zvl::yuv_image_t(std::move(luma), std::move(chroma), nullptr, f, {range, standard, zvl::yuv_layout::nv12}));
}

// An i420 image of one Y, U, V value.
inline zvl::full_image_t uniform_i420(std::uint32_t width, std::uint32_t height, std::uint8_t y, std::uint8_t u,
                                      std::uint8_t v, zvl::color_range range = zvl::color_range::full,
                                      zvl::color_std standard = zvl::color_std::bt709)
{
    // Widened before multiplying, so the product is computed in size_t. U and V each get a plane
    // of this size.
    const std::size_t c = std::size_t(zvl::chroma_width(width)) * zvl::chroma_height(height);
    auto luma = zvl::make_color_plane(std::size_t(width) * height);
    std::fill_n(luma.get(), std::size_t(width) * height, y);
    auto u_plane = zvl::make_color_plane(c);
    std::fill_n(u_plane.get(), c, u);
    auto v_plane = zvl::make_color_plane(c);
    std::fill_n(v_plane.get(), c, v);
    zvl::image_format f(width, height);
    // The plane order is Y, U, V, matching the i420 layout given with it.
    return zvl::full_image_t(zvl::yuv_image_t(std::move(luma), std::move(u_plane), std::move(v_plane), f,
                                              {range, standard, zvl::yuv_layout::i420}));
}

} // namespace zvl::test
