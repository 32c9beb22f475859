/*
 * Turns a shape description and packed pixels into one byte vector laid out as a KTX 1 container.
 * The shape is checked, the format looked up in a fixed table, and the expected byte count
 * multiplied up with overflow checks and compared with the caller's size. Only then does writing
 * start: identifier, header words, then for each mip level a size field, pixels and zero padding.
 * The helpers append to the vector's end, so call order is file layout.
 */
#include "zvl/scene/internal/render/fxr_renderer/misc/ktx_conversion.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include <zvl/utils/errors.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

namespace zvl {

namespace {

namespace errors = scene_errors::ktx_conversion;

constexpr std::array<std::uint8_t, 12> k_identifier = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31,
                                                       0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};

struct gl_format {
    std::uint32_t format;
    std::uint32_t gl_type;
    std::uint32_t gl_type_size;
    std::uint32_t gl_format;
    std::uint32_t gl_internal_format;
    std::uint32_t bytes_per_pixel;
};

constexpr gl_format k_formats[] = {
    {0, 0x1401, 1, 0x1903, 0x8229, 1},  // R8
    {1, 0x1401, 1, 0x8227, 0x822B, 2},  // RG8
    {2, 0x1401, 1, 0x1907, 0x8051, 3},  // RGB8 (three-byte camera pictures)
    {3, 0x1401, 1, 0x1908, 0x8058, 4},  // RGBA8
    {7, 0x140B, 2, 0x1908, 0x881A, 8},  // RGBA16F
    {9, 0x1406, 4, 0x1908, 0x8814, 16}, // RGBA32F
};

constexpr std::uint64_t k_max_u32 = 0xFFFFFFFFu;

// a * b, false when the product leaves the 32-bit range the file can hold.
bool multiply(std::uint64_t a, std::uint64_t b, std::uint64_t& out)
{
    // Dividing first catches an oversized product before it is computed: with a = b = 65536 the
    // limit is 65535, so the call fails and leaves out untouched. The zero test guards the
    // division.
    if (a != 0 && b > k_max_u32 / a)
        return false;
    out = a * b;
    return true;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    // Shifting stores the lowest byte first on any host, so the header word 0x04030201 becomes 01
    // 02 03 04.
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    out.insert(out.end(), bytes, bytes + 4);
}

void put_zeros(std::vector<std::uint8_t>& out, std::uint64_t count) { out.insert(out.end(), count, 0); }

} // namespace

std::vector<std::uint8_t> convert_to_ktx(const ktx_meta& meta, const void* pixels, std::size_t size)
{
    if (meta.number_of_faces != 1 && meta.number_of_faces != 6)
        raise_assert<std::logic_error>(errors::k_source, errors::k_bad_faces_line, errors::k_bad_faces,
                                       errors::k_bad_faces_condition);
    if (meta.number_of_array_elements == 0)
        raise_assert<std::logic_error>(errors::k_source, errors::k_no_array_elements_line, errors::k_no_array_elements,
                                       errors::k_no_array_elements_condition);
    if (meta.number_of_mips_levels == 0)
        raise_assert<std::logic_error>(errors::k_source, errors::k_no_mips_line, errors::k_no_mips,
                                       errors::k_no_mips_condition);
    const bool cubemap = meta.number_of_faces == 6;
    if (cubemap) {
        if (meta.depth != 1)
            raise_assert<std::logic_error>(errors::k_source, errors::k_cubemap_depth_line, errors::k_cubemap_depth,
                                           errors::k_cubemap_depth_condition);
        if (meta.number_of_array_elements != 1)
            raise_assert<std::logic_error>(errors::k_source, errors::k_array_cubemap_line, errors::k_array_cubemap,
                                           errors::k_array_cubemap_condition);
    }
    const auto found = std::find_if(std::begin(k_formats), std::end(k_formats),
                                    [&](const gl_format& f) { return f.format == meta.format; });
    if (found == std::end(k_formats))
        raise<std::runtime_error>(errors::k_source, errors::k_unsupported_format_line,
                                  errors::k_unsupported_format + std::to_string(meta.format));
    const gl_format& format = *found;

    // Every level counts at full size here, though the loop below reads shrinking ones: a 4x4
    // RGBA8 image with 3 levels must bring 64 * 3 = 192 bytes, of which 64 + 16 + 4 = 84 are read.
    std::uint64_t calculated = format.bytes_per_pixel;
    for (std::uint64_t factor : {meta.width, meta.height, meta.depth, meta.number_of_array_elements,
                                 meta.number_of_faces, meta.number_of_mips_levels})
        if (!multiply(calculated, factor, calculated))
            raise<std::logic_error>(errors::k_source, errors::k_too_large_line, errors::k_too_large);
    if (size != calculated)
        raise<std::logic_error>(errors::k_source, errors::k_size_mismatch_line, errors::k_size_mismatch);

    const std::uint64_t elements = std::uint64_t{meta.number_of_array_elements} * meta.number_of_faces;
    std::vector<std::uint8_t> out;
    // Room for 64 header bytes (12 of identifier, 13 words), a 4-byte size field per level, and up
    // to 3 padding bytes per image and level.
    out.reserve(64 + size + 4 * std::uint64_t{meta.number_of_mips_levels} + 3 * elements * meta.number_of_mips_levels);

    out.insert(out.end(), k_identifier.begin(), k_identifier.end());
    // gl_format goes in twice, the second time as the base internal format. A depth or array count
    // of 1 is written as 0, KTX's mark for not 3D or not an array; the last 0 means no key/value
    // data.
    for (std::uint32_t field :
         {0x04030201u, format.gl_type, format.gl_type_size, format.gl_format, format.gl_internal_format,
          format.gl_format, meta.width, meta.height, meta.depth == 1 ? 0u : meta.depth,
          meta.number_of_array_elements == 1 ? 0u : meta.number_of_array_elements, meta.number_of_faces,
          meta.number_of_mips_levels, 0u})
        put_u32(out, field);

    // Every size below is at most `calculated`, which fits 32 bits, and the
    // levels together read no more than the first level times the count.
    const auto* input = static_cast<const std::uint8_t*>(pixels);
    std::uint64_t width = meta.width;
    std::uint64_t height = meta.height;
    std::uint64_t depth = meta.depth;
    for (std::uint32_t level = 0; level < meta.number_of_mips_levels; ++level) {
        const std::uint64_t face_size = width * height * depth * format.bytes_per_pixel;
        // KTX 1 records one face's size for a non-array cubemap and the whole level's otherwise.
        // Cubemaps have an array count of 1 here, so one formula gives both.
        const std::uint64_t image_size = face_size * meta.number_of_array_elements;
        put_u32(out, static_cast<std::uint32_t>(image_size));
        // Unaligned faces are padded one by one: a 1x1 R8 cubemap level writes 1 byte and 3 zeros
        // six times, 24 bytes in all.
        if (cubemap && image_size % 4 != 0) {
            for (std::uint64_t element = 0; element < elements; ++element) {
                out.insert(out.end(), input, input + face_size);
                input += face_size;
                put_zeros(out, 4 - image_size % 4);
            }
        } else {
            const std::uint64_t bytes = face_size * elements;
            out.insert(out.end(), input, input + bytes);
            input += bytes;
            // The outer % 4 turns a padding of 4 into 0 for a level that is already aligned.
            if (!cubemap)
                put_zeros(out, (4 - image_size % 4) % 4);
        }
        width = std::max<std::uint64_t>(width / 2, 1);
        height = std::max<std::uint64_t>(height / 2, 1);
        depth = std::max<std::uint64_t>(depth / 2, 1);
    }
    return out;
}

} // namespace zvl
