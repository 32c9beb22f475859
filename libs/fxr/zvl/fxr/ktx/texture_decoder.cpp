/*
 * Maps GL compressed formats to CPU decoders and to block footprints. The decoder tables are built
 * at compile time, and get_texture_decoder searches them and returns a descriptor holding a
 * function pointer with the sizes and GL enumerations that go with it. ETC2 and EAC block
 * functions are wrapped into whole-image decoders by decode_etc_image, while the ASTC rows take
 * instances of decode_astc_image. get_compressed_block works from enumeration ranges instead of
 * the tables, so a format added to one has to be added to the other as well.
 */
#include "zvl/fxr/ktx/texture_decoder.hpp"

#include "zvl/fxr/ktx/internal/astc_decoder.hpp"
#include "zvl/fxr/ktx/internal/etc2_decoder.hpp"
#include "zvl/fxr/ktx/internal/block_image.hpp"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <utility>

namespace zvl::fxr {

namespace {

// GL enumerations of the decoded images.
constexpr std::uint32_t k_short = 0x1402;
constexpr std::uint32_t k_unsigned_byte = 0x1401;
constexpr std::uint32_t k_unsigned_short = 0x1403;
constexpr std::uint32_t k_red = 0x1903;
constexpr std::uint32_t k_rg = 0x8227;
constexpr std::uint32_t k_rgba = 0x1908;
constexpr std::uint32_t k_r16 = 0x822A;
constexpr std::uint32_t k_rg16 = 0x822C;
constexpr std::uint32_t k_r16_snorm = 0x8F98;
constexpr std::uint32_t k_rg16_snorm = 0x8F99;
constexpr std::uint32_t k_rgba8 = 0x8058;
constexpr std::uint32_t k_srgb8_alpha8 = 0x8C43;

// Pairs a GL format, the search key, with the descriptor returned for it.
struct decoder_row {
    std::uint32_t gl_internal_format;
    texture_decoder decoder;
};

// Descriptor for decoders that write four bytes per pixel; srgb changes nothing here but the
// internal format the result is uploaded as.
constexpr texture_decoder rgba(texture_decode_function decode, std::uint64_t block_bytes, bool srgb)
{
    return {decode, block_bytes, 4, k_unsigned_byte, k_rgba, srgb ? k_srgb8_alpha8 : k_rgba8};
}

// ASTC rows: a linear and an sRGB instance per footprint, in the order of
// the GL enumeration (linear from 0x93B0, sRGB from 0x93D0).
template <std::size_t Footprint, bool Srgb>
constexpr decoder_row astc_row()
{
    constexpr unsigned w = astc_footprints[Footprint][0];
    constexpr unsigned h = astc_footprints[Footprint][1];
    // The table index doubles as the distance from the base enumeration, so astc_footprints must
    // keep the GL order: index 4 gives 0x93B4 linear and 0x93D4 sRGB.
    return {(Srgb ? 0x93D0u : 0x93B0u) + static_cast<std::uint32_t>(Footprint),
            rgba(&decode_astc_image<w, h, Srgb>, 16, Srgb)};
}

// Expands to all linear rows followed by all sRGB rows, two per footprint.
template <std::size_t... Footprints>
constexpr auto astc_rows(std::index_sequence<Footprints...>)
{
    return std::array<decoder_row, 2 * sizeof...(Footprints)>{astc_row<Footprints, false>()...,
                                                              astc_row<Footprints, true>()...};
}

// Block and per-pixel byte counts of a 4 x 4 ETC2 or EAC block decoder, read
// from the extents of its spans.
template <class DecodeBlock>
struct etc_block_sizes;

// Matches a pointer to a block decoder and deduces both extents from its type. The primary
// template has no definition, so a function of another signature fails to compile.
template <std::size_t BlockBytes, std::size_t PixelsBytes>
struct etc_block_sizes<void (*)(std::span<const std::uint8_t, BlockBytes>, std::span<std::uint8_t, PixelsBytes>)> {
    static_assert(PixelsBytes % 16 == 0);
    static constexpr std::uint32_t block_bytes = BlockBytes;
    // A block has 16 pixels: a 64-byte output means 4 bytes per pixel, a 32-byte output 2.
    static constexpr std::uint32_t pixel_bytes = PixelsBytes / 16;
};

// The block decoder is a template argument, not a parameter, so each instance is a plain function
// whose address fits texture_decode_function.
template <auto DecodeBlock>
bool decode_etc_image(std::uint64_t width, std::uint64_t height, std::uint64_t block_bytes,
                      std::uint64_t bytes_per_pixel, std::span<const std::uint8_t> source,
                      std::span<std::uint8_t> destination)
{
    using sizes = etc_block_sizes<decltype(DecodeBlock)>;
    // The caller's sizes are passed on to be compared with the compile-time ones; a mismatch
    // returns false before anything is decoded.
    return internal::decode_block_image<4, 4, sizes::block_bytes, sizes::pixel_bytes>(
        width, height, block_bytes, bytes_per_pixel, source, destination,
        [](const std::uint8_t* block, std::uint8_t* pixels) {
            // Fixed-extent spans need exactly these lengths. They hold because decode_block_image
            // checks the source size, advances one block at a time and supplies a temporary of 16
            // whole pixels.
            DecodeBlock(std::span<const std::uint8_t, sizes::block_bytes>(block, sizes::block_bytes),
                        std::span<std::uint8_t, 16 * sizes::pixel_bytes>(pixels, 16 * sizes::pixel_bytes));
        });
}

// An ETC2 or EAC row: the block and pixel sizes are the block decoder's own.
template <auto DecodeBlock>
constexpr texture_decoder etc(std::uint32_t type, std::uint32_t format, std::uint32_t internal_format)
{
    using sizes = etc_block_sizes<decltype(DecodeBlock)>;
    return {&decode_etc_image<DecodeBlock>, sizes::block_bytes, sizes::pixel_bytes, type, format, internal_format};
}

// A linear format and its sRGB twin share one block decoder and differ in the internal format
// alone. The type must agree with what the decoder writes: signed EAC rows use k_short, unsigned
// ones k_unsigned_short.
constexpr std::array<decoder_row, 10> k_etc_decoders = {{
    {0x9270, etc<&eac_decode_r11_block>(k_unsigned_short, k_red, k_r16)},
    {0x9271, etc<&eac_decode_signed_r11_block>(k_short, k_red, k_r16_snorm)},
    {0x9272, etc<&eac_decode_rg11_block>(k_unsigned_short, k_rg, k_rg16)},
    {0x9273, etc<&eac_decode_signed_rg11_block>(k_short, k_rg, k_rg16_snorm)},
    {0x9274, etc<&etc2_decode_rgb_block>(k_unsigned_byte, k_rgba, k_rgba8)},
    {0x9275, etc<&etc2_decode_rgb_block>(k_unsigned_byte, k_rgba, k_srgb8_alpha8)},
    {0x9276, etc<&etc2_decode_rgb8a1_block>(k_unsigned_byte, k_rgba, k_rgba8)},
    {0x9277, etc<&etc2_decode_rgb8a1_block>(k_unsigned_byte, k_rgba, k_srgb8_alpha8)},
    {0x9278, etc<&etc2_decode_rgba8_block>(k_unsigned_byte, k_rgba, k_rgba8)},
    {0x9279, etc<&etc2_decode_rgba8_block>(k_unsigned_byte, k_rgba, k_srgb8_alpha8)},
}};

// Its length follows astc_footprints, giving two rows per entry.
constexpr auto k_astc_decoders = astc_rows(std::make_index_sequence<std::size(astc_footprints)>{});

} // namespace

texture_decoder get_texture_decoder(std::uint32_t gl_internal_format)
{
    using rows = std::span<const decoder_row>;
    // Viewing both arrays as spans gives them one type, so a single loop can search tables of
    // different lengths.
    for (rows table : {rows(k_etc_decoders), rows(k_astc_decoders)})
        for (const decoder_row& row : table)
            if (row.gl_internal_format == gl_internal_format)
                return row.decoder;
    // An unknown format gives a null decode pointer, which callers must test before calling it.
    return {};
}

compressed_block get_compressed_block(std::uint32_t gl_internal_format)
{
    // ETC2 and EAC: 4x4 blocks; the RG11 and RGBA8 variants take 16 bytes.
    if (gl_internal_format >= 0x9270 && gl_internal_format <= 0x9279) {
        const std::uint32_t offset = gl_internal_format - 0x9270;
        // Offsets 2 and 3 are the RG11 formats, 8 and 9 the RGBA8 ones. So 0x9278 has offset 8 and
        // takes 16 bytes, while 0x9274 has offset 4 and takes 8.
        const bool wide = offset == 2 || offset == 3 || offset == 8 || offset == 9;
        return {4, 4, wide ? 16u : 8u};
    }
    // ASTC: 16-byte blocks, footprints in the order of the GL enumeration,
    // linear RGBA from 0x93B0, sRGB from 0x93D0.
    for (std::uint32_t base : {0x93B0u, 0x93D0u}) {
        // The two ranges of 14 do not touch: 0x93BE to 0x93CF match neither and fall through to
        // the all-zero result. The bound also keeps the footprint index at 13 or below.
        if (gl_internal_format >= base && gl_internal_format < base + 14) {
            const auto& footprint = astc_footprints[gl_internal_format - base];
            return {footprint[0], footprint[1], 16};
        }
    }
    return {};
}

} // namespace zvl::fxr
