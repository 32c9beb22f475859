/*
 * Checks how `make_camera_image` turns a caller's raw pixel buffer into an image of its own, and
 * which arguments it refuses. The first test follows known pixels through the copy, with row
 * padding dropped and channels reordered. The second runs a table of bad arguments and compares
 * the kind of exception, and for some rows its exact text.
 */
#include <zvl/camera_image.hpp>

#include "zvl/types/full_image.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zvl {
namespace {

TEST(camera_image, a_padded_argb_image_is_copied_as_rgba)
{
    // 4 x 2 pixels, 20 bytes a row: 16 of pixels and 4 of padding.
    std::vector<std::uint8_t> pixels(40, 0xEE);
    // Every channel value depends on the pixel index, so a swapped channel or a wrong row step is
    // noticed. Pixel 5 is row 1, column 1: offset 20 + 4 = 24, holding a 205, r 5, g 15, b 25.
    for (std::uint8_t i = 0; i < 8; ++i) {
        std::size_t at = (i / 4) * 20 + (i % 4) * 4;
        pixels[at] = std::uint8_t(200 + i); // a
        pixels[at + 1] = i;                 // r
        pixels[at + 2] = std::uint8_t(i + 10);
        pixels[at + 3] = std::uint8_t(i + 20);
    }
    auto image =
        make_camera_image(pixels.data(), 20, 4, 2, pixel_buffer_format::bpc8_argb, camera_orientation::deg_90, true);
    pixels.assign(pixels.size(), 0); // The image holds its own copy.

    ASSERT_NE(image, nullptr);
    auto format = image->get_format();
    EXPECT_EQ(format.width, 4u);
    EXPECT_EQ(format.height, 2u);
    EXPECT_EQ(format.orientation, camera_orientation::deg_90);
    EXPECT_TRUE(format.require_mirroring);
    const auto& bpc8 = std::get<bpc8_image_t>(image->image);
    EXPECT_EQ(bpc8.get_pixel_format(), interfaces::pixel_format::rgba);
    // Rows are stepped by the image's own bytes per row, since the copy need not keep the source's
    // 20.
    for (std::uint8_t i = 0; i < 8; ++i) {
        const std::uint8_t* p = image->get_base_ptr() + (i / 4) * image->get_bytes_per_row() + (i % 4) * 4;
        EXPECT_EQ(p[0], i);
        EXPECT_EQ(p[1], i + 10);
        EXPECT_EQ(p[2], i + 20);
        EXPECT_EQ(p[3], 200 + i);
    }
}

struct refusal {
    std::int32_t stride;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t format;
    const char* kind;
    std::string text; // empty: any text
};

TEST(camera_image, refused_arguments)
{
    std::vector<std::uint8_t> pixels(64 * 64 * 4);
    // The function gets no buffer length, so it must judge by stride and size alone. A width of
    // 0x80000000 times 4 bytes is 2^33, which wraps to 0 in 32 bits and would then pass a check
    // against the stride.
    const refusal cases[] = {
        {16, 4, 4, 0x100, "logic", "Format is not bpc8."},
        {16, 4, 4, 0x106, "logic", "Format is not bpc8."},
        {16, 4, 4, 0x201, "logic", "Format is not bpc8."},
        {16, 0, 4, 0x103, "runtime", "Image can not be zero size"},
        {16, 4, 0, 0x103, "runtime", "Image can not be zero size"},
        {15, 4, 4, 0x103, "invalid", ""},
        {11, 4, 4, 0x101, "invalid", ""},
        {-16, 4, 4, 0x103, "invalid", ""},
        {16, 0x80000000u, 4, 0x103, "invalid", ""},
        {16, 4, 0xFFFFFFFFu, 0x103, "invalid", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.stride) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        auto make = [&] {
            make_camera_image(pixels.data(), c.stride, c.width, c.height, static_cast<pixel_buffer_format>(c.format),
                              camera_orientation::deg_0, false);
        };
        // Stays "none" when nothing is thrown, which then fails the comparison of kinds.
        std::string kind = "none";
        std::string text;
        // `std::invalid_argument` derives from `std::logic_error`, so its handler has to come
        // first; otherwise those cases would be reported as "logic".
        try {
            make();
        } catch (const std::invalid_argument& e) {
            kind = "invalid";
            text = e.what();
        } catch (const std::logic_error& e) {
            kind = "logic";
            text = e.what();
        } catch (const std::runtime_error& e) {
            kind = "runtime";
            text = e.what();
        }
        EXPECT_EQ(kind, c.kind);
        if (!c.text.empty()) {
            EXPECT_EQ(text, c.text);
        }
    }
}

} // namespace
} // namespace zvl
