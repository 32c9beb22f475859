#pragma once

#include "c_error.hpp"

#include <zvl/c_api.h>

#include "zvl/c_interface/internal/handles.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zvl::test {

// A frame data handle the test owns, with the pixels of the camera image
// it was given through the C interface.
struct c_frame {
    zvl_frame_data* handle = zvl_frame_data_init(nullptr);
    std::vector<std::uint8_t> pixels;

    c_frame() = default;
    c_frame(const c_frame&) = delete;
    c_frame& operator=(const c_frame&) = delete;
    ~c_frame() { zvl_frame_data_release(handle); }

    // An RGB camera image of one grey level.
    void set_rgb_image(std::uint32_t width, std::uint32_t height, std::uint8_t grey, bool mirrored)
    {
        pixels.assign(std::size_t(width) * height * 3, grey);
        zvl_bpc8_image_t image{
            pixels.data(), {width, height, zvl_camera_orientation_deg_0, mirrored, 0}, zvl_pixel_format_rgb};
        c_error error;
        zvl_frame_data_set_bpc8_img(handle, &image, &error);
        ASSERT_EQ(error.error, nullptr) << error.message();
    }
};

} // namespace zvl::test
