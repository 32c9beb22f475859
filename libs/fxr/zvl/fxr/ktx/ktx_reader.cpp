/*
 * Turns the raw bytes of a KTX container into a description whose levels point into those same
 * bytes. read_ktx picks the parser by the 12-byte identifier, and both parsers read header fields
 * through ktx_bytes, which throws when a field reaches past the end. A level's range is tested
 * with has() before at() forms its pointer, and new code must keep that order. KTX 1 levels are
 * found by walking from one size field to the next, KTX 2 levels through an index of absolute
 * offsets.
 */
#include "zvl/fxr/ktx/internal/ktx_reader.hpp"

#include <cstring>
#include <stdexcept>

namespace zvl::fxr {

namespace {

constexpr std::uint8_t k_ktx1_identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint8_t k_ktx2_identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};

// The range holds 28 consecutive formats, a linear and an sRGB one for each of 14 footprints;
// read_ktx2 relies on that pairing.
constexpr std::uint32_t k_vk_format_astc_first = 157;
constexpr std::uint32_t k_vk_format_astc_last = 184;

[[noreturn]] void bad_file() { throw std::runtime_error("Bad KTX file"); }

// Little-endian fields of a container whose every read is bounds-checked:
// a field is present when it lies entirely inside the container.
class ktx_bytes {
public:
    ktx_bytes(const std::uint8_t* data, std::uint64_t size) : m_data(data), m_size(size) {}

    // Testing offset first keeps m_size - offset from wrapping, and no sum is formed that could
    // overflow. With size 100, offset 96 and length 4 pass, while offset 101 fails before the
    // subtraction.
    bool has(std::uint64_t offset, std::uint64_t length) const { return offset <= m_size && length <= m_size - offset; }

    std::uint32_t u32(std::uint64_t offset) const
    {
        if (!has(offset, 4))
            bad_file();
        const std::uint8_t* p = m_data + offset;
        // The top byte is widened to unsigned before the shift, since a value of 0x80 or more
        // shifted by 24 would not fit a signed int.
        return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }

    std::uint64_t u64(std::uint64_t offset) const
    {
        return u32(offset) | (static_cast<std::uint64_t>(u32(offset + 4)) << 32);
    }

    // Does no check of its own: the caller must have passed the whole range through has().
    const std::uint8_t* at(std::uint64_t offset) const { return m_data + offset; }
    std::uint64_t size() const { return m_size; }

private:
    const std::uint8_t* m_data;
    std::uint64_t m_size;
};

ktx_texture_info read_ktx1(const ktx_bytes& file)
{
    if (file.size() < 16)
        bad_file();
    // Tested before the other fields because all of them are read as little-endian.
    if (file.u32(12) != 0x04030201u)
        throw std::runtime_error("Big endian KTX file not supported");

    ktx_texture_info info;
    info.gl_type = file.u32(16);
    info.gl_format = file.u32(24);
    info.gl_internal_format = file.u32(28);
    info.pixel_width = file.u32(36);
    info.pixel_height = file.u32(40);
    info.pixel_depth = file.u32(44);
    info.number_of_array_elements = file.u32(48);
    info.number_of_faces = file.u32(52);
    const std::uint32_t level_count = file.u32(56);
    const std::uint32_t key_value_bytes = file.u32(60);

    if (info.pixel_width == 0)
        throw std::runtime_error("Bad pixelWidth in KTX file");
    if (info.number_of_faces != 1 && info.number_of_faces != 6)
        throw std::runtime_error("Bad numberOfFaces in KTX file");

    // Widened to 64 bits so that a huge key/value size cannot wrap round to a small offset.
    std::uint64_t offset = 64 + static_cast<std::uint64_t>(key_value_bytes);
    if (offset >= file.size())
        bad_file();

    // For a cube map that is not an array, imageSize counts a single face, so the level takes six
    // padded faces.
    const bool cube_faces_padded = info.number_of_faces == 6 && info.number_of_array_elements == 0;
    const std::uint32_t levels = level_count == 0 ? 1 : level_count;
    for (std::uint32_t level = 0; level < levels; ++level) {
        // Each level needs its 4-byte size, so a huge level count ends at
        // the container's end.
        const std::uint64_t image_size = file.u32(offset);
        offset += 4;
        // Rounds up to a multiple of 4 in 64 bits: an imageSize of 6 gives 8, and a padded cube
        // level then takes 48 bytes.
        std::uint64_t level_size = (image_size + 3) / 4 * 4;
        if (cube_faces_padded)
            level_size *= 6;
        // An array texture of one level whose imageSize counts one layer,
        // with every layer following it to the end of the file, is taken
        // whole (the form the glTF morph-target texture is written in).
        if (levels == 1 && info.number_of_array_elements > 1 && level_size == image_size &&
            file.size() - offset == level_size * info.number_of_array_elements)
            level_size *= info.number_of_array_elements;
        if (!file.has(offset, level_size))
            bad_file();
        // The recorded size includes the padding, so it can exceed the imageSize in the container.
        info.levels.push_back({file.at(offset), level_size});
        offset += level_size;
    }
    return info;
}

ktx_texture_info read_ktx2(const ktx_bytes& file)
{
    if (file.size() < 16)
        bad_file();
    const std::uint32_t vk_format = file.u32(12);
    if (vk_format < k_vk_format_astc_first || vk_format > k_vk_format_astc_last)
        throw std::runtime_error("Unsupported KTX2 vkFormat");

    // Even distances from the first ASTC format are the linear RGBA formats,
    // odd ones their sRGB variants, footprint by footprint.
    ktx_texture_info info;
    // Format 157 gives k = 0 and 0x93B0, 158 gives k = 0 and 0x93D0, and 184 gives k = 13 and
    // 0x93DD.
    const std::uint32_t k = (vk_format - k_vk_format_astc_first) / 2;
    info.gl_internal_format = (vk_format - k_vk_format_astc_first) % 2 == 0 ? 0x93B0 + k : 0x93D0 + k;
    info.pixel_width = file.u32(20);
    info.pixel_height = file.u32(24);
    info.pixel_depth = file.u32(28);
    info.number_of_array_elements = file.u32(32);
    info.number_of_faces = file.u32(36);
    const std::uint32_t level_count = file.u32(40);
    if (file.u32(44) != 0)
        throw std::runtime_error("Unsupported KTX2 supercompression scheme");
    if (!file.has(48, 32))
        bad_file();

    for (std::uint32_t level = 0; level < level_count; ++level) {
        // Index entries of 24 bytes start at byte 80; the first two 64-bit fields, offset and
        // length, are used. A huge level count stops with an exception at the first entry past the
        // end.
        const std::uint64_t entry = 80 + static_cast<std::uint64_t>(level) * 24;
        if (!file.has(entry, 24))
            bad_file();
        const std::uint64_t byte_offset = file.u64(entry);
        const std::uint64_t byte_length = file.u64(entry + 8);
        if (!file.has(byte_offset, byte_length))
            bad_file();
        info.levels.push_back({file.at(byte_offset), byte_length});
    }
    return info;
}

} // namespace

ktx_texture_info read_ktx(const void* bytes, std::uint64_t size)
{
    // More than 12 bytes are required, so both identifier comparisons stay inside the buffer.
    if (bytes == nullptr || size <= 12)
        bad_file();
    const ktx_bytes file(static_cast<const std::uint8_t*>(bytes), size);
    if (std::memcmp(bytes, k_ktx1_identifier, 12) == 0)
        return read_ktx1(file);
    if (std::memcmp(bytes, k_ktx2_identifier, 12) == 0)
        return read_ktx2(file);
    bad_file();
}

} // namespace zvl::fxr
