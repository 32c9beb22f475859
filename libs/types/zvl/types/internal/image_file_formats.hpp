#pragma once

// The two formats behind read_image_file_info and decode_image_file. Each
// reader gives the file's own samples: PNG expanded to whole bytes per
// sample (palette and transparency chunk turned into colour and alpha,
// 16-bit samples in the machine's byte order), JPEG as grey or RGB.

#include "zvl/types/image_file.hpp"

#include <cstdint>
#include <span>

namespace zvl::image_formats {

bool has_png_signature(std::span<const std::uint8_t> bytes);
bool has_jpeg_signature(std::span<const std::uint8_t> bytes);

image_file_info read_png_info(std::span<const std::uint8_t> bytes);
decoded_image_file decode_png(std::span<const std::uint8_t> bytes);

image_file_info read_jpeg_info(std::span<const std::uint8_t> bytes);
decoded_image_file decode_jpeg(std::span<const std::uint8_t> bytes);

// Room for rows of `width` pixels of `channels` samples of `bits`, taken
// with malloc; throws image_file_error when the size does not fit memory.
decoded_image_file allocate_image(std::uint32_t width, std::uint32_t height, int channels, int bits);

} // namespace zvl::image_formats
