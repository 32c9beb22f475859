/*
 * Works out storage sizes in 64-bit arithmetic that clamps instead of wrapping: texture_bytes
 * multiplies the pixel count from mip_chain_pixels by pixel size, images and samples, so a huge
 * request cannot wrap round to a small figure.
 */
#include "zvl/fxr/device_bytes.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

namespace zvl::fxr {

std::uint64_t saturating_times(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max() : product;
}

std::uint64_t saturating_plus(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

std::uint64_t attachment_pixel_bytes(std::uint32_t format)
{
    // Indexed by ::zvl::fxr::attachment_format; 7 is not a format.
    constexpr std::uint64_t k_bytes[] = {1, 2, 3, 4, 4, 2, 4, 0, 8, 4, 2, 4, 4};
    // The bounds check gives 0 for 13 and above, the same as the gap at 7.
    return format < std::size(k_bytes) ? k_bytes[format] : 0;
}

std::uint64_t mip_chain_pixels(std::uint64_t width, std::uint64_t height, std::uint64_t depth, bool mip_chain)
{
    std::uint64_t pixels = saturating_times(saturating_times(width, height), depth);
    // A 4 x 2 x 1 chain sums 8 + 2 + 1 = 11 pixels; holding each side at 1 keeps a side that
    // finishes early from zeroing the remaining levels.
    while (mip_chain && (width > 1 || height > 1 || depth > 1)) {
        width = std::max<std::uint64_t>(width / 2, 1);
        height = std::max<std::uint64_t>(height / 2, 1);
        depth = std::max<std::uint64_t>(depth / 2, 1);
        pixels = saturating_plus(pixels, saturating_times(saturating_times(width, height), depth));
    }
    return pixels;
}

std::uint64_t texture_bytes(std::uint64_t pixel_bytes, std::uint64_t width, std::uint64_t height, std::uint64_t depth,
                            std::uint64_t images, bool mip_chain, std::uint64_t samples)
{
    // 11 pixels of 4 bytes with 6 images and samples 0 give 264.
    return saturating_times(
        saturating_times(saturating_times(mip_chain_pixels(width, height, depth, mip_chain), pixel_bytes), images),
        std::max<std::uint64_t>(samples, 1));
}

} // namespace zvl::fxr
