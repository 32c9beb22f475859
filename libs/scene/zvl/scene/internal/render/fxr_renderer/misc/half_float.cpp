#include "zvl/scene/internal/render/fxr_renderer/misc/half_float.hpp"

#include <bit>

namespace zvl {

namespace {

// Every case is computed and the result selected, so the per-element work
// has no branch the input can steer and the loop below vectorises.
inline std::uint16_t convert(std::uint32_t bits) noexcept
{
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const std::uint32_t magnitude = bits & 0x7FFFFFFFu;

    // Normal results: re-bias the exponent (127 -> 15) and round the 13
    // dropped mantissa bits to nearest even; a carry out of the mantissa
    // moves into the exponent, which is how 65520 becomes infinity.
    const std::uint32_t odd = (magnitude >> 13) & 1u;
    const std::uint32_t normal = (magnitude - 0x38000000u + 0xFFFu + odd) >> 13;

    // Subnormal results: adding 0.5 puts the value's 2^-24 units into the
    // low mantissa bits of a float whose unit is exactly 2^-24, and the FPU
    // rounds the rest away to nearest even.
    const float shifted = std::bit_cast<float>(magnitude) + 0.5f;
    const std::uint32_t subnormal = std::bit_cast<std::uint32_t>(shifted) - 0x3F000000u;

    std::uint32_t result = magnitude < 0x38800000u ? subnormal : normal;
    result = magnitude > 0x477FFFFFu ? 0x7C00u : result;
    result = magnitude > 0x7F800000u ? 0x7E00u : result;
    return static_cast<std::uint16_t>(result | sign);
}

} // namespace

std::uint16_t float_to_half(float value) noexcept
{
    return convert(std::bit_cast<std::uint32_t>(value));
}

void floats_to_halves(const float* source, std::uint16_t* destination, std::size_t count) noexcept
{
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        destination[i + 0] = convert(std::bit_cast<std::uint32_t>(source[i + 0]));
        destination[i + 1] = convert(std::bit_cast<std::uint32_t>(source[i + 1]));
        destination[i + 2] = convert(std::bit_cast<std::uint32_t>(source[i + 2]));
        destination[i + 3] = convert(std::bit_cast<std::uint32_t>(source[i + 3]));
    }
    for (; i < count; ++i)
        destination[i] = convert(std::bit_cast<std::uint32_t>(source[i]));
}

} // namespace zvl
