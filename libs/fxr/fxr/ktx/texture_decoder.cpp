#include "fxr/ktx/texture_decoder.hpp"

#include <initializer_list>

namespace zvl::fxr {

texture_decoder get_texture_decoder(std::uint32_t)
{
    // No software decoder is registered yet: compressed data goes to OpenGL
    // as stored.
    return {};
}

compressed_block get_compressed_block(std::uint32_t gl_internal_format)
{
    // ETC2 and EAC: 4x4 blocks; the RG11 and RGBA8 variants take 16 bytes.
    if (gl_internal_format >= 0x9270 && gl_internal_format <= 0x9279) {
        const std::uint32_t offset = gl_internal_format - 0x9270;
        const bool wide = offset == 2 || offset == 3 || offset == 8 || offset == 9;
        return {4, 4, wide ? 16u : 8u};
    }
    // ASTC: 16-byte blocks, footprints in the order of the GL enumeration,
    // linear RGBA from 0x93B0, sRGB from 0x93D0.
    static constexpr std::uint32_t footprints[14][2] = {{4, 4}, {5, 4},  {5, 5},  {6, 5},   {6, 6},   {8, 5},   {8, 6},
                                                        {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};
    for (std::uint32_t base : {0x93B0u, 0x93D0u}) {
        if (gl_internal_format >= base && gl_internal_format < base + 14) {
            const auto& footprint = footprints[gl_internal_format - base];
            return {footprint[0], footprint[1], 16};
        }
    }
    return {};
}

} // namespace zvl::fxr
