/*
 * Checks the conversion from float to 16-bit half in three ways: chosen edge values through
 * float_to_half, a sweep over float bit patterns through floats_to_halves compared with _Float16,
 * and a short run that watches for writes past its end.
 */
#include <zvl/scene/internal/render/fxr_renderer/misc/half_float.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace {

struct half_case {
    float value;
    std::uint16_t expected;
};

TEST(float_to_half, rounds_to_nearest_even_and_saturates_as_binary16_does)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 65504 is the largest finite half and the step there is 32, so 65520 lies midway to 65536 and
    // the tie goes to infinity, while 65519 still rounds down. At the small end the unit is 2^-24:
    // 2^-25 is a tie that goes to the even 0, and 1.5 * 2^-25 is 0.75 units and goes to 1.
    const half_case cases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},
        {65519.0f, 0x7BFF},
        {65520.0f, 0x7C00},
        {inf, 0x7C00},
        {-inf, 0xFC00},
        {nan, 0x7E00},
        {-nan, 0xFE00},
        {std::bit_cast<float>(0x7F800001u), 0x7E00}, // signalling NaN payload
        {0.1f, 0x2E66},
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -25), 0x0000},
        {std::ldexp(1.5f, -25), 0x0001},
        {std::ldexp(3.0f, -25), 0x0002}, // tie between 1 and 2 units: even
        {std::ldexp(1.0f, -14), 0x0400}, // smallest normal
        {-0.0f, 0x8000},
        {0.0f, 0x0000},
        {1e10f, 0x7C00},
    };
    for (const half_case& c : cases)
        EXPECT_EQ(zvl::float_to_half(c.value), c.expected) << c.value;
}

// Every 4099th bit pattern (all exponents, signs and many mantissas)
// against the compiler's own conversion; NaNs are covered above.
TEST(float_to_half, agrees_with_the_compilers_conversion_over_the_float_range)
{
    std::vector<float> values;
    // The counter is 64 bits wide because a 32-bit one could not exceed 0xFFFFFFFF, and the loop
    // would not end.
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 4099) {
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        if (!std::isnan(f))
            values.push_back(f);
    }
    std::vector<std::uint16_t> halves(values.size());
    zvl::floats_to_halves(values.data(), halves.data(), values.size());
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto expected = std::bit_cast<std::uint16_t>(static_cast<_Float16>(values[i]));
        // The count goes up on each mismatch, but only the first four are printed.
        if (halves[i] != expected && ++mismatches < 5)
            ADD_FAILURE() << std::hex << std::bit_cast<std::uint32_t>(values[i]) << " -> " << halves[i] << ", expected "
                          << expected;
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(float_to_half, converts_runs_that_are_not_a_multiple_of_four)
{
    const float values[] = {1.0f, -2.0f, 0.5f, 65520.0f, 0.1f, 2.0f, -1.0f};
    // Seven values make one group of four and three left over; the 0xBEEF in the eighth slot must
    // survive.
    std::uint16_t halves[8] = {0, 0, 0, 0, 0, 0, 0, 0xBEEF};
    zvl::floats_to_halves(values, halves, 7);
    const std::uint16_t expected[] = {0x3C00, 0xC000, 0x3800, 0x7C00, 0x2E66, 0x4000, 0xBC00, 0xBEEF};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(halves[i], expected[i]) << i;
}

} // namespace
