#pragma once

// The one decoder of the image files effects and resource folders carry:
// PNG and JPEG, nothing else. Every library that turns such bytes into
// pixels goes through it, so there is one reader to keep sound against
// hostile files.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <stdexcept>

namespace zvl {

// Bytes that are not a PNG or JPEG this decoder takes, or that fail while
// decoding. what() is the reason alone, e.g. "unknown image type".
class image_file_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a file's header declares, read without decoding a pixel: enough to
// refuse an image too large for its use before any pixel memory is taken.
struct image_file_info {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA. A palette counts as RGB, or
    // RGBA when a transparency chunk precedes the pixel data; a JPEG is grey
    // or RGB (CMYK comes out as RGB).
    int channels = 0;
    // 16 for a 16-bit PNG, otherwise 8.
    int bits = 8;
};

struct free_deleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

// Pixels rows top to bottom, channels interleaved, rows packed; 16-bit
// samples in the machine's byte order. The buffer comes from malloc.
struct decoded_image_file {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;
    int bits = 8;
    std::unique_ptr<std::uint8_t, free_deleter> pixels;
    std::size_t size = 0; // bytes
};

// Throws image_file_error for anything but a PNG or JPEG header this decoder
// takes (8-bit baseline or progressive JPEG of 1, 3 or 4 components; PNG of
// any standard colour type and depth).
image_file_info read_image_file_info(std::span<const std::uint8_t> bytes);

// Decodes to `channels` (1..4) of `bits` (8 or 16) per sample, converting
// as follows: grey is copied into RGB, a missing alpha is opaque, an
// unwanted alpha is dropped, colour becomes grey as (77 R + 150 G + 29 B) /
// 256, 16-bit samples keep their high byte, 8-bit samples are repeated into
// both bytes. A palette and a transparency chunk become colour and alpha.
// The image has the size read_image_file_info reports for the same bytes,
// so a caller that checked that size bounds what this allocates. Throws
// image_file_error; std::invalid_argument for channels or bits out of range.
// Reentrant.
decoded_image_file decode_image_file(std::span<const std::uint8_t> bytes, int channels, int bits = 8);

} // namespace zvl
