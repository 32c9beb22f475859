#pragma once

#include <cstdint>
#include <vector>

namespace zvl::fxr {

// One mip level inside a container: all its faces, layers and slices.
struct ktx_level {
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
};

// The description of a KTX 1.1 or KTX 2.0 container. It borrows the
// container: valid only while those bytes are alive and unchanged.
struct ktx_texture_info {
    std::uint32_t gl_type = 0;   // 0 for compressed data
    std::uint32_t gl_format = 0; // 0 for compressed data
    std::uint32_t gl_internal_format = 0;
    std::uint32_t pixel_width = 0;
    std::uint32_t pixel_height = 0;             // 0: one-dimensional
    std::uint32_t pixel_depth = 0;              // 0: not three-dimensional
    std::uint32_t number_of_array_elements = 0; // 0: not an array
    std::uint32_t number_of_faces = 0;          // 1, or 6 for a cube map
    std::vector<ktx_level> levels;              // level 0 first
};

// Checks a container (KTX 1.1 little-endian, or KTX 2.0 with an ASTC
// vkFormat and no supercompression) and describes it; no pixel is copied.
// A KTX 1 array texture of a single level may give the size of one layer as
// its imageSize when all layers follow it exactly to the end of the file.
// Every range is checked against `size` in 64-bit arithmetic. Throws
// std::runtime_error: "Bad KTX file", "Big endian KTX file not supported",
// "Bad pixelWidth in KTX file", "Bad numberOfFaces in KTX file",
// "Unsupported KTX2 vkFormat", "Unsupported KTX2 supercompression scheme".
ktx_texture_info read_ktx(const void* bytes, std::uint64_t size);

} // namespace zvl::fxr
