#pragma once

// The two formats behind read_image_file_info and decode_image_file. Each
// reader gives the file's own samples: PNG expanded to whole bytes per
// sample (palette and transparency chunk turned into colour and alpha,
// 16-bit samples in the machine's byte order), JPEG as grey or RGB.

#include "zvl/types/image_file.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace zvl::image_formats {

bool has_png_signature(std::span<const std::uint8_t> bytes);
bool has_jpeg_signature(std::span<const std::uint8_t> bytes);

// What one decode spent besides its pixels; the tests read it to show that
// a hostile file's cost stays bounded by the image it holds.
struct decode_cost {
    std::size_t file_bytes_read = 0;  // PNG: bytes libpng was handed
    std::size_t peak_codec_bytes = 0; // PNG: most memory libpng held at once
    int scans_read = 0;               // JPEG: scans libjpeg began
};

image_file_info read_png_info(std::span<const std::uint8_t> bytes);
decoded_image_file decode_png(std::span<const std::uint8_t> bytes, decode_cost* cost = nullptr);

image_file_info read_jpeg_info(std::span<const std::uint8_t> bytes);
decoded_image_file decode_jpeg(std::span<const std::uint8_t> bytes, decode_cost* cost = nullptr);

// Room for rows of `width` pixels of `channels` samples of `bits`, taken
// with malloc; throws image_file_error when the size does not fit memory.
decoded_image_file allocate_image(std::uint32_t width, std::uint32_t height, int channels, int bits);

} // namespace zvl::image_formats
