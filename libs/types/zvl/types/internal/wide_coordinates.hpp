#pragma once

// Pixel coordinates worked out in 64 bits. A host's rectangles may lie
// anywhere in 32 bits, and their centres, far corners and scaled sides need
// not fit there: they are computed wide and checked before they go back
// into a 32-bit rectangle.

#include <zvl/interfaces/transformation.hpp>

#include <cmath>
#include <cstdint>
#include <limits>

namespace zvl::wide {

// Far beyond any 32-bit coordinate yet exact in a float; a product of two
// 32-bit values stays below it.
inline constexpr float k_bound = 0x1p62f;

// Rounded half away from zero. A float beyond k_bound (or not a number)
// saturates, so the conversion is defined and the result fails fits_32_bits.
inline std::int64_t round_half_away(float v)
{
    if (!(std::fabs(v) < k_bound))
        return static_cast<std::int64_t>(v < 0.f ? -k_bound : k_bound);
    return std::lround(v);
}

inline bool fits_32_bits(std::int64_t v)
{
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

// Throws std::invalid_argument "The <what> rectangle does not fit 32 bits:
// x, y, w x h".
[[noreturn]] void refuse_rect(const char* what, std::int64_t x, std::int64_t y, std::int64_t width,
                              std::int64_t height);

// The rectangle back in 32 bits, or refused as above.
inline interfaces::pixel_rect narrow_rect(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                                          const char* what)
{
    if (!fits_32_bits(x) || !fits_32_bits(y) || !fits_32_bits(width) || !fits_32_bits(height))
        refuse_rect(what, x, y, width, height);
    return {std::int32_t(x), std::int32_t(y), std::int32_t(width), std::int32_t(height)};
}

// Truncated toward zero like a cast, but clamped to 32 bits (not a number
// gives 0), where a plain cast of a float outside them is undefined.
inline std::int32_t truncate_to_32_bits(float v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 0x1p31f)
        return std::numeric_limits<std::int32_t>::max();
    if (v < -0x1p31f)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

} // namespace zvl::wide
