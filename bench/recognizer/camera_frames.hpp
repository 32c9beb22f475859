/*
 * Allocates the planes of one image, fills them in place through cv::Mat headers that borrow the
 * plane memory, then moves the planes into a zvl::full_image_t. The moves come last because the
 * headers point at the planes without owning them.
 */
#pragma once

// A 1280 x 720 camera frame of random pixels, NV12 or RGBA, for the
// network benchmarks.

#include <zvl/types/full_image.hpp>
#include <zvl/types/planar_image.hpp>

#include <opencv2/core.hpp>

namespace nn_bench {

constexpr std::uint32_t camera_width = 1280, camera_height = 720;

inline zvl::full_image_t camera_frame(bool nv12)
{
    zvl::image_format f(camera_width, camera_height);
    if (nv12) {
        auto y = zvl::make_color_plane(std::size_t(camera_width) * camera_height);
        // Half a byte per pixel: U and V interleaved, each at half width and half height, give
        // 1280 * 720 / 2 = 460800 bytes, viewed below as 360 rows of 1280.
        auto uv = zvl::make_color_plane(std::size_t(camera_width) * camera_height / 2);
        cv::Mat luma(int(camera_height), int(camera_width), CV_8UC1, y.get());
        cv::randu(luma, 0, 255);
        cv::Mat chroma(int(camera_height / 2), int(camera_width), CV_8UC1, uv.get());
        cv::randu(chroma, 0, 255);
        return zvl::full_image_t(
            zvl::yuv_image_t(std::move(y), std::move(uv), nullptr, f,
                             {zvl::color_range::full, zvl::color_std::bt709, zvl::yuv_layout::nv12}));
    }
    auto plane = zvl::make_color_plane(std::size_t(camera_width) * camera_height * 4);
    cv::Mat pixels(int(camera_height), int(camera_width), CV_8UC4, plane.get());
    cv::randu(pixels, 0, 255);
    return zvl::full_image_t(zvl::bpc8_image_t(std::move(plane), zvl::interfaces::pixel_format::rgba, f));
}

} // namespace nn_bench
