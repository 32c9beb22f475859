#pragma once

#include <cstdint>

namespace zvl::fxr {

// The bytes the device holds for objects it makes, as the device account
// charges them: the back end before it makes each object, and loaders
// earlier from a header or a record with the same figures. Sums saturate at
// the largest 64-bit value, which no limit admits.

// Bytes per pixel of an ::zvl::fxr::attachment_format as stored (RGB8 as
// three, 24-bit depth as four); 0 for a value that is not a format.
std::uint64_t attachment_pixel_bytes(std::uint32_t format);

// a x b and a + b, saturating at the largest 64-bit value.
std::uint64_t saturating_times(std::uint64_t a, std::uint64_t b);
std::uint64_t saturating_plus(std::uint64_t a, std::uint64_t b);

// Pixels of a mip chain from width x height x depth down to 1 x 1 x 1 (each
// side halved, at least 1), or of the one level without `mip_chain`.
std::uint64_t mip_chain_pixels(std::uint64_t width, std::uint64_t height, std::uint64_t depth, bool mip_chain);

// A texture of `images` images (array layers, or six cube faces) of
// width x height x depth pixels of `pixel_bytes`, with its mip chain when
// asked, `samples` times (multisampled storage; 0 counts as 1).
std::uint64_t texture_bytes(std::uint64_t pixel_bytes, std::uint64_t width, std::uint64_t height, std::uint64_t depth,
                            std::uint64_t images, bool mip_chain, std::uint64_t samples = 1);

// A KTX or KTX2 container once uploaded: every level of every layer, face
// or slice, in the bytes the device stores it with. Compressed data the
// context cannot take is decoded on the CPU and held decoded; whether it
// can is known once a back end of the process has read the context's
// formats, and until then every format with a decoder counts decoded.
// `generate_mipmaps` adds the chain below a container of one level.
// Throws what the KTX reader and check_ktx_texture throw for the bytes.
std::uint64_t ktx_device_bytes(const void* bytes, std::uint64_t size, bool generate_mipmaps);

} // namespace zvl::fxr
