#include "zvl/scene/internal/render/fxr_renderer/misc/half_float.hpp"

#include <bit>

#include <emmintrin.h>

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

std::uint16_t float_to_half(float value) noexcept { return convert(std::bit_cast<std::uint32_t>(value)); }

void floats_to_halves(const float* source, std::uint16_t* destination, std::size_t count) noexcept
{
    // The same steps as convert(), four lanes at a time with SSE2 (every
    // x86-64 processor has it). Magnitudes stay below 2^31, so the signed
    // comparisons order them correctly.
    const __m128i abs_mask = _mm_set1_epi32(0x7FFFFFFF);
    const __m128i half_sign = _mm_set1_epi32(0x8000);
    const __m128i one = _mm_set1_epi32(1);
    const __m128i rebias = _mm_set1_epi32(static_cast<int>(0x38000000u - 0xFFFu));
    const __m128i half_bits = _mm_set1_epi32(0x3F000000);
    const __m128i smallest_normal = _mm_set1_epi32(0x38800000);
    const __m128i largest_finite = _mm_set1_epi32(0x477FFFFF);
    const __m128i float_infinity = _mm_set1_epi32(0x7F800000);
    const __m128i half_infinity = _mm_set1_epi32(0x7C00);
    const __m128i half_nan = _mm_set1_epi32(0x7E00);
    const __m128 half = _mm_set1_ps(0.5f);
    const auto select = [](__m128i mask, __m128i a, __m128i b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    };

    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        const __m128i sign = _mm_and_si128(_mm_srli_epi32(bits, 16), half_sign);
        const __m128i magnitude = _mm_and_si128(bits, abs_mask);
        const __m128i odd = _mm_and_si128(_mm_srli_epi32(magnitude, 13), one);
        const __m128i normal = _mm_srli_epi32(_mm_add_epi32(_mm_sub_epi32(magnitude, rebias), odd), 13);
        const __m128 shifted = _mm_add_ps(_mm_castsi128_ps(magnitude), half);
        const __m128i subnormal = _mm_sub_epi32(_mm_castps_si128(shifted), half_bits);
        __m128i result = select(_mm_cmplt_epi32(magnitude, smallest_normal), subnormal, normal);
        result = select(_mm_cmpgt_epi32(magnitude, largest_finite), half_infinity, result);
        result = select(_mm_cmpgt_epi32(magnitude, float_infinity), half_nan, result);
        result = _mm_or_si128(result, sign);
        // Sign-extend the 16-bit results so the signed saturating pack keeps
        // their bits.
        result = _mm_srai_epi32(_mm_slli_epi32(result, 16), 16);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + i), _mm_packs_epi32(result, result));
    }
    for (; i < count; ++i)
        destination[i] = convert(std::bit_cast<std::uint32_t>(source[i]));
}

} // namespace zvl
