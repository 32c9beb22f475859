#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zvl {

// What raw pixels are: a zvl::interfaces::pixel_format_type value and the
// image's shape.
struct ktx_meta {
    std::uint32_t format = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 0;
    std::uint32_t number_of_faces = 0;          // 1, or 6 for a cubemap
    std::uint32_t number_of_array_elements = 0; // at least 1
    std::uint32_t number_of_mips_levels = 0;    // at least 1
};

// Wraps raw pixels into an in-memory KTX 1 file, so that every texture
// reaches a back end as a container. Formats: R8, RG8, RGB8, RGBA8, RGBA16F and
// RGBA32F. `size` must equal width x height x depth x array elements x
// faces x levels x bytes per pixel. Sizes are computed in 64 bits; an image
// whose data would not fit the container's 32-bit size fields (4 GiB or
// more) is refused. Throws std::logic_error for a bad shape or size and
// std::runtime_error for an unsupported format; nothing is returned then.
std::vector<std::uint8_t> convert_to_ktx(const ktx_meta& meta, const void* pixels, std::size_t size);

} // namespace zvl
