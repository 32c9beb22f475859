#pragma once

// PNG and JPEG files of every shape an effect's images may take, written by
// libpng and libjpeg (stb_image_write writes only 8-bit, non-interlaced PNG
// and baseline JPEG). Their pixels follow a fixed pattern, so a test can
// compare what two decoders make of the same file.

#include <cstdint>
#include <vector>

namespace zvl::test {

struct png_shape {
    int colour_type = 6; // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    int depth = 8;       // 1, 2, 4, 8 or 16 as the colour type allows
    bool interlaced = false;
    // A tRNS chunk: alpha for the first palette entries, or a colour (one
    // that the pattern uses) of grey or RGB made transparent.
    bool transparency = false;
};

std::vector<std::uint8_t> png_file(const png_shape& shape, std::uint32_t width, std::uint32_t height);

struct jpeg_shape {
    int components = 3; // 1 grey, 3 colour (YCbCr), 4 CMYK with an Adobe marker
    // Sampling of the first component; the others take 1 x 1: 2 x 2 is
    // 4:2:0, 2 x 1 4:2:2.
    int h_sampling = 1;
    int v_sampling = 1;
    bool progressive = false;
    int quality = 90;
    // Four components stored as YCCK rather than plain CMYK.
    bool ycck = false;
};

// A picture of gradients, a hard edge and a little texture.
std::vector<std::uint8_t> jpeg_file(const jpeg_shape& shape, std::uint32_t width, std::uint32_t height);

// A zlib stream (as PNG pixel data holds it) of `head` and then `zeros`
// zero bytes, deflated a megabyte at a time: neither the writer nor its
// caller holds what the stream inflates to.
std::vector<std::uint8_t> deflated_zeros(const std::vector<std::uint8_t>& head, std::uint64_t zeros);

} // namespace zvl::test
