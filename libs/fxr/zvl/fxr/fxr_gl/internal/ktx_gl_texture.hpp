#pragma once

#include "zvl/fxr/gl/gl_functions.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace zvl::fxr {

// Creates an OpenGL texture from a KTX or KTX2 container and uploads every
// level: compressed as stored when the context supports the format, else
// decoded on the CPU where a decoder exists. Filters and wraps are GL enum
// values. Returns (target, texture name); the caller owns the name. On
// return the texture is bound to its target. Needs the calling thread's
// current context and the loaded entry points. Throws std::runtime_error
// (the reading errors of read_ktx, the refused targets, and "Bad KTX file"
// when uncompressed data is not a combination check_ktx_texture takes, a
// size exceeds the context's limits or a level does not cover its
// dimensions) before any texture object exists.
std::pair<std::uint32_t, std::uint32_t> load_ktx_gl_texture(const void* bytes, std::uint64_t size,
                                                            bool generate_mipmaps, std::uint32_t mag_filter,
                                                            std::uint32_t min_filter, std::uint32_t wrap_s,
                                                            std::uint32_t wrap_t, std::uint32_t wrap_r);

// ktx_device_bytes with the compressed formats taken as `supported` (null:
// none known, every format with a decoder counts decoded).
std::uint64_t ktx_device_bytes_with(const void* bytes, std::uint64_t size, bool generate_mipmaps,
                                    const std::vector<GLint>* supported);

} // namespace zvl::fxr
