#pragma once

// Fonts, lookup-table images and KTX cube maps for the tests of the text
// texture, the weighted lookup table and the cube map.

#include <zvl/scene/internal/render/fxr_renderer/misc/ktx_conversion.hpp>

#include <stb_image_write.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace zvl::test {

using byte_vector = std::vector<std::uint8_t>;

// The font of Debian's fonts-dejavu-core, which the tests draw with.
inline const std::filesystem::path k_dejavu_sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// A font of Debian's fonts-inconsolata with CFF outlines.
inline const std::filesystem::path k_inconsolata = "/usr/share/fonts/truetype/inconsolata/Inconsolata.otf";

// One colour for each face of the test cube maps, in the order of the faces.
inline constexpr std::array<std::array<std::uint8_t, 4>, 6> k_six_colours = {{
    {255, 0, 0, 255},
    {0, 255, 0, 255},
    {0, 0, 255, 255},
    {255, 255, 0, 255},
    {0, 255, 255, 255},
    {255, 0, 255, 255},
}};

inline byte_vector file_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::uint32_t big_endian_32(const byte_vector& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

inline void put_big_endian_32(byte_vector& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// The place of the directory record of a font table.
inline std::optional<std::size_t> table_record(const byte_vector& font, const char* tag)
{
    const std::size_t count = static_cast<std::size_t>(font[4]) << 8 | font[5];
    for (std::size_t i = 0; i < count; ++i)
        if (std::memcmp(font.data() + 12 + 16 * i, tag, 4) == 0)
            return 12 + 16 * i;
    return std::nullopt;
}

inline byte_vector png_bytes(int width, int height, int channels, const byte_vector& pixels)
{
    byte_vector out;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* o = static_cast<byte_vector*>(context);
            o->insert(o->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        },
        &out, width, height, channels, pixels.data(), width * channels);
    return out;
}

// An RGBA image of width x height whose pixel (x, y) is colour(x, y).
inline byte_vector rgba_image(int width, int height, const std::function<std::array<std::uint8_t, 4>(int, int)>& colour)
{
    byte_vector pixels;
    pixels.reserve(static_cast<std::size_t>(width * height * 4));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto c = colour(x, y);
            pixels.insert(pixels.end(), c.begin(), c.end());
        }
    return pixels;
}

// A KTX cube map of side x side RGBA faces, face f filled with colours[f].
inline byte_vector cube_ktx(std::uint32_t side, const std::array<std::array<std::uint8_t, 4>, 6>& colours)
{
    byte_vector faces;
    for (const auto& colour : colours)
        for (std::uint32_t i = 0; i < side * side; ++i)
            faces.insert(faces.end(), colour.begin(), colour.end());
    const ktx_meta meta{3, side, side, 1, 6, 1, 1};
    return convert_to_ktx(meta, faces.data(), faces.size());
}

// The 2 x 2 x 2 identity table: red counts fastest, then green, then blue.
inline const byte_vector k_identity_table = {
    0, 0, 0,   255, 255, 0, 0,   255, 0, 255, 0,   255, 255, 255, 0,   255,
    0, 0, 255, 255, 255, 0, 255, 255, 0, 255, 255, 255, 255, 255, 255, 255,
};

} // namespace zvl::test
