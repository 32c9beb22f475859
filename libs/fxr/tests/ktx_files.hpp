/*
 * Assembles KTX containers in memory so that tests can set header fields freely, including to
 * values that contradict the data. A test fills the fields of ktx1_file or ktx2_file and calls
 * build, which writes identifier, header and levels in file order, with integers little-endian
 * whatever the host. build does not check the fields against the levels; keeping them consistent
 * is up to the caller.
 */
#pragma once

// Builders of KTX 1.1 and KTX 2.0 containers for the tests.

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace zvl::test {

using bytes = std::vector<std::uint8_t>;

// The lowest byte goes first: 0x04030201 becomes 01 02 03 04.
inline void put_u32(bytes& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void put_u64(bytes& out, std::uint64_t value)
{
    put_u32(out, static_cast<std::uint32_t>(value));
    put_u32(out, static_cast<std::uint32_t>(value >> 32));
}

// Overwrites four existing bytes; offset + 4 must not exceed the size, as nothing is checked or
// grown.
inline void set_u32(bytes& out, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

struct ktx1_file {
    std::uint32_t endianness = 0x04030201;
    std::uint32_t gl_type = 0x1401;            // GL_UNSIGNED_BYTE
    std::uint32_t gl_format = 0x1908;          // GL_RGBA
    std::uint32_t gl_internal_format = 0x8058; // GL_RGBA8
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t depth = 0;
    std::uint32_t array_elements = 0;
    std::uint32_t faces = 1;
    // An explicit 0 is written as 0, since only an unset value falls back to the number of levels.
    std::optional<std::uint32_t> level_count; // default: levels.size()
    bytes key_value_data;
    // Each level's bytes; for a non-array cube map the six faces one after
    // the other (imageSize is then one face's size).
    std::vector<bytes> levels;

    bytes build() const
    {
        bytes out = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
        // The 1 is glTypeSize. gl_format appears twice because it also serves as
        // glBaseInternalFormat.
        for (std::uint32_t v : {endianness, gl_type, 1u, gl_format, gl_internal_format, gl_format, width, height, depth,
                                array_elements, faces, level_count.value_or(static_cast<std::uint32_t>(levels.size())),
                                static_cast<std::uint32_t>(key_value_data.size())})
            put_u32(out, v);
        out.insert(out.end(), key_value_data.begin(), key_value_data.end());
        const bool cube = faces == 6 && array_elements == 0;
        for (const bytes& level : levels) {
            // For a cube map of six 8-byte faces the level holds 48 bytes and 8 is written.
            put_u32(out, static_cast<std::uint32_t>(cube ? level.size() / 6 : level.size()));
            out.insert(out.end(), level.begin(), level.end());
            // The padding is not counted in imageSize. It goes by the position in the file, so a
            // 6-byte level gets two zeros as long as key_value_data is a multiple of 4 bytes.
            while (out.size() % 4 != 0)
                out.push_back(0);
        }
        return out;
    }
};

struct ktx2_file {
    std::uint32_t vk_format = 157; // ASTC 4x4 UNORM
    std::uint32_t width = 4;
    std::uint32_t height = 4;
    std::uint32_t depth = 0;
    std::uint32_t layers = 0;
    std::uint32_t faces = 1;
    std::uint32_t supercompression = 0;
    std::vector<bytes> levels;

    bytes build() const
    {
        bytes out = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
        for (std::uint32_t v : {vk_format, 1u, width, height, depth, layers, faces,
                                static_cast<std::uint32_t>(levels.size()), supercompression})
            put_u32(out, v);
        for (int i = 0; i < 4; ++i)
            put_u32(out, 0); // data format descriptor and key/value data: none
        // Offset and length of the supercompression global data, also none.
        put_u64(out, 0);
        put_u64(out, 0);
        // Each level index entry takes 24 bytes. With the 80 bytes written so far, two levels put
        // the first data at 80 + 48 = 128.
        std::uint64_t offset = out.size() + 24 * levels.size();
        for (const bytes& level : levels) {
            put_u64(out, offset);
            put_u64(out, level.size());
            // The uncompressed length repeats the stored one, because build never compresses the
            // data.
            put_u64(out, level.size());
            offset += level.size();
        }
        // Same order and no padding, or the offsets in the index would be wrong.
        for (const bytes& level : levels)
            out.insert(out.end(), level.begin(), level.end());
        return out;
    }
};

} // namespace zvl::test
