#pragma once

#include <cstddef>
#include <cstdint>

namespace zvl {

// IEEE 754 binary32 -> binary16, rounding to nearest with ties to even.
// Any NaN gives 0x7E00 with the input's sign; magnitudes from 65520 up and
// infinity give infinity; magnitudes below 2^-14 give subnormals (0 for the
// smallest). Branch-free.
std::uint16_t float_to_half(float value) noexcept;

// Converts `count` floats, four at a time.
void floats_to_halves(const float* source, std::uint16_t* destination, std::size_t count) noexcept;

} // namespace zvl
