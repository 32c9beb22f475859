#pragma once

// Image files that consist of their header alone: what a decoder learns
// before it decodes a single pixel. A file declaring a huge image this way
// stands for a decompression bomb without costing the test its memory.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zvl::test {

// The CRC-32 of PNG chunks (polynomial 0xEDB88320).
inline std::uint32_t png_crc(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// Appends one PNG chunk: length, type, data and CRC.
inline void append_png_chunk(std::vector<std::uint8_t>& out, std::string_view type,
                             const std::vector<std::uint8_t>& data)
{
    auto put_u32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    put_u32(static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    put_u32(png_crc(out.data() + start, out.size() - start));
}

// A PNG signature and an IHDR chunk of width x height, deflate, no filter,
// the given colour type, depth and interlacing.
inline std::vector<std::uint8_t> png_start(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type,
                                           std::uint8_t depth, bool interlaced = false)
{
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    for (std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            ihdr.push_back(static_cast<std::uint8_t>(v >> shift));
    ihdr.insert(ihdr.end(), {depth, colour_type, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
    append_png_chunk(out, "IHDR", ihdr);
    return out;
}

// A PNG signature, an IHDR chunk (8-bit RGBA) declaring width x height, and
// IEND: no pixel data.
inline std::vector<std::uint8_t> png_header_declaring(std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint8_t> out = png_start(width, height, 6, 8);
    append_png_chunk(out, "IEND", {});
    return out;
}

// A baseline JPEG's start: SOI and a SOF0 frame of three 8-bit components
// declaring width x height, then a SOS marker; no tables, no scan data.
inline std::vector<std::uint8_t> jpeg_header_declaring(std::uint16_t width, std::uint16_t height)
{
    return {0xFF,
            0xD8,
            0xFF,
            0xC0,
            0x00,
            0x11,
            8,
            static_cast<std::uint8_t>(height >> 8),
            static_cast<std::uint8_t>(height),
            static_cast<std::uint8_t>(width >> 8),
            static_cast<std::uint8_t>(width),
            3,
            1,
            0x11,
            0,
            2,
            0x11,
            1,
            3,
            0x11,
            1,
            0xFF,
            0xDA};
}

} // namespace zvl::test
