#pragma once

// Bit streams over one 128-bit ASTC block and the integer sequence encoding
// of its colour endpoints and weights.

#include <cstdint>

namespace zvl::fxr {

// Reads fields from one block kept as two words (bytes 0..7 and 8..15).
// Forward streams read upwards from the start bit, least significant bit
// first; backward streams read downwards and reverse what they read, so the
// first bit read is the least significant bit of the result. Bits at or
// past the length read as zero.
class astc_bit_stream {
public:
    enum class direction { forward, backward };

    astc_bit_stream(std::uint64_t low, std::uint64_t high, unsigned start, unsigned length, direction dir);

    // The next n (0..32) bits.
    std::uint32_t next(unsigned n);

private:
    // A backward stream reads the bit-reversed block forwards.
    std::uint64_t m_low;
    std::uint64_t m_high;
    unsigned m_start;
    unsigned m_length;
    unsigned m_position = 0;
};

// Range of an integer sequence: trits, quints or plain bits, with the
// number of low bits per value.
struct astc_range {
    enum class kind : std::uint8_t { trits = 0, quints = 1, bits = 2 };
    kind mode = kind::bits;
    unsigned low_bits = 0;

    // Bits that count values of this range take.
    unsigned sequence_bits(unsigned count) const;
};

struct astc_integer {
    std::uint32_t low_bits = 0;
    std::uint32_t trit_quint = 0; // 0 for plain-bit ranges
    std::uint32_t value = 0;      // trit_quint << low bits | low_bits
};

// Decodes count integers of range from the stream into results.
void astc_decode_ise(astc_integer* results, unsigned count, astc_bit_stream& stream, astc_range range);

// An endpoint value unquantised to 0..255.
unsigned astc_unquantize_endpoint(const astc_integer& value, astc_range range);

// A weight unquantised to 0..64.
unsigned astc_unquantize_weight(const astc_integer& value, astc_range range);

} // namespace zvl::fxr
