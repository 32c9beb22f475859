#pragma once

#include <zvl/interfaces/asset_types.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zvl::io {

// One decoded image file: 8-bit pixels, rows top to bottom, channels
// interleaved, rows packed. `owner` holds the decoder's allocation, which
// the last owner releases with free().
struct texture_data {
    std::int32_t width = 0;
    std::int32_t height = 0;
    interfaces::pixel_format_type format = interfaces::pixel_format_type::rgba8;
    std::uint8_t* pixels = nullptr;
    std::shared_ptr<std::uint8_t> owner;
    std::uint64_t size = 0;
};

// Decodes PNG or JPEG bytes. Grey gives R8, grey with alpha RG8, RGB and
// RGBA give RGBA8 (alpha 255 added to RGB); 16-bit files come down to
// 8 bits. Throws std::runtime_error with the decoder's reason on failure,
// and, before decoding, for a header declaring a side above the GPU's
// largest texture or more pixels than the image budget (`name` stands for
// the file in that error). Reentrant: background tasks decode on several
// threads at once. `admit`, when given, is called with the bytes the
// decoded pixels will take once the header has passed those checks and
// before decoding; it refuses by throwing.
using decode_admission = std::function<void(std::uint64_t pixel_bytes)>;
texture_data decode_texture_file(const std::vector<std::uint8_t>& bytes, std::string_view name = {},
                                 const decode_admission& admit = {});

// The bytes decode_texture_file would give the pixels of these bytes,
// from the header alone (the first bytes of a file may do), after the same
// checks, which throw as there.
std::uint64_t decoded_texture_bytes(const std::vector<std::uint8_t>& bytes, std::string_view name = {});

// Reads the whole file at a resolved location through the resource
// manager and decodes it, with `admit` as above.
texture_data load_texture_file(const std::string& local_path, const decode_admission& admit = {});

} // namespace zvl::io
