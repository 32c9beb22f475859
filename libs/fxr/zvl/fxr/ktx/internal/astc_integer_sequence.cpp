/*
 * Unpacks ASTC integer sequences and widens their values to 8-bit endpoints or to weights of 0 to
 * 64. A bit stream serves a 128-bit number from either end, and astc_decode_ise draws from it, so
 * the stream's position carries over from one call to the next. Trits and quints are looked up in
 * tables built at compile time from the unpacking functions. The unquantize functions then need
 * the same range the values were decoded with, since the range decides how low bits and digit
 * combine.
 */
#include "zvl/fxr/ktx/internal/astc_integer_sequence.hpp"

#include <algorithm>
#include <array>

namespace zvl::fxr {

namespace {

// Swaps neighbouring groups of 1, 2, 4, 8, 16 and finally 32 bits, which moves bit i to bit 63 -
// i.
constexpr std::uint64_t reverse_bits(std::uint64_t v)
{
    v = (v >> 1 & 0x5555555555555555ull) | (v & 0x5555555555555555ull) << 1;
    v = (v >> 2 & 0x3333333333333333ull) | (v & 0x3333333333333333ull) << 2;
    v = (v >> 4 & 0x0F0F0F0F0F0F0F0Full) | (v & 0x0F0F0F0F0F0F0F0Full) << 4;
    v = (v >> 8 & 0x00FF00FF00FF00FFull) | (v & 0x00FF00FF00FF00FFull) << 8;
    v = (v >> 16 & 0x0000FFFF0000FFFFull) | (v & 0x0000FFFF0000FFFFull) << 16;
    return v >> 32 | v << 32;
}

constexpr unsigned bit(unsigned v, unsigned i) { return v >> i & 1; }
// Both ends are inclusive: bits(t, 4, 2) is the three-bit field made of bits 4, 3 and 2.
constexpr unsigned bits(unsigned v, unsigned high, unsigned low) { return v >> low & ((1u << (high - low + 1)) - 1); }

// The five trits packed in eight bits, as the integer sequence encoding
// defines their unpacking.
constexpr std::array<std::uint8_t, 5> unpack_trits(unsigned t)
{
    unsigned c = 0;
    unsigned t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0;
    // Three set bits here mark the last two trits as 2, and c is gathered from the bits around the
    // marker. For example t = 28 (00011100) gives c = 0 and the trits 0, 0, 0, 2, 2.
    if (bits(t, 4, 2) == 7) {
        c = bits(t, 7, 5) << 2 | bits(t, 1, 0);
        t4 = 2;
        t3 = 2;
    } else {
        c = bits(t, 4, 0);
        if (bits(t, 6, 5) == 3) {
            t4 = 2;
            t3 = bit(t, 7);
        } else {
            t4 = bit(t, 7);
            // Cannot be 3, as the branch above took that pattern.
            t3 = bits(t, 6, 5);
        }
    }
    if (bits(c, 1, 0) == 3) {
        t2 = 2;
        t1 = bit(c, 4);
        // The low bit is masked out when the high one is set, so the pair 11 yields 2 and the
        // result stays a trit.
        t0 = bit(c, 3) << 1 | (bit(c, 2) & ~bit(c, 3) & 1);
    } else if (bits(c, 3, 2) == 3) {
        t2 = 2;
        t1 = 2;
        // At most 2, because low bits of 11 were taken by the first branch.
        t0 = bits(c, 1, 0);
    } else {
        t2 = bit(c, 4);
        t1 = bits(c, 3, 2);
        t0 = bit(c, 1) << 1 | (bit(c, 0) & ~bit(c, 1) & 1);
    }
    return {static_cast<std::uint8_t>(t0), static_cast<std::uint8_t>(t1), static_cast<std::uint8_t>(t2),
            static_cast<std::uint8_t>(t3), static_cast<std::uint8_t>(t4)};
}

// The three quints packed in seven bits.
constexpr std::array<std::uint8_t, 3> unpack_quints(unsigned q)
{
    unsigned q0 = 0, q1 = 0, q2 = 0;
    // Marks the first two quints as 4; q = 6 unpacks to 4, 4, 0.
    if (bits(q, 2, 1) == 3 && bits(q, 6, 5) == 0) {
        q2 = bit(q, 0) << 2 | (bit(q, 4) & ~bit(q, 0) & 1) << 1 | (bit(q, 3) & ~bit(q, 0) & 1);
        q1 = 4;
        q0 = 4;
    } else {
        unsigned c = 0;
        if (bits(q, 2, 1) == 3) {
            q2 = 4;
            // Bits 6..5 are not both zero here, so their complement is never 3 and the low three
            // bits of c stay at or below 5.
            c = bits(q, 4, 3) << 3 | (~bits(q, 6, 5) & 3) << 1 | bit(q, 0);
        } else {
            q2 = bits(q, 6, 5);
            c = bits(q, 4, 0);
        }
        // The pattern 5 is no quint, so it serves as the mark for q1 = 4; what remains for q0
        // below is 0 to 4.
        if (bits(c, 2, 0) == 5) {
            q1 = 4;
            q0 = bits(c, 4, 3);
        } else {
            q1 = bits(c, 4, 3);
            q0 = bits(c, 2, 0);
        }
    }
    return {static_cast<std::uint8_t>(q0), static_cast<std::uint8_t>(q1), static_cast<std::uint8_t>(q2)};
}

constexpr auto k_trits = [] {
    std::array<std::array<std::uint8_t, 5>, 256> table{};
    for (unsigned t = 0; t < 256; ++t)
        table[t] = unpack_trits(t);
    return table;
}();

constexpr auto k_quints = [] {
    std::array<std::array<std::uint8_t, 3>, 128> table{};
    for (unsigned q = 0; q < 128; ++q)
        table[q] = unpack_quints(q);
    return table;
}();

// Packed trit or quint bits that a last group of k values carries; the
// bits of absent values are zero.
constexpr unsigned k_trit_bits[6] = {0, 2, 4, 5, 7, 8};
// Running totals of the quint field widths 3, 2 and 2, matching the rounding up in sequence_bits.
// Entry 0 is not reached, since a group holds at least one value.
constexpr unsigned k_quint_bits[4] = {0, 3, 5, 7};

// Bits p .. p + n - 1 of the 128-bit number (high:low); zero past bit 127.
std::uint32_t read_bits(std::uint64_t low, std::uint64_t high, unsigned p, unsigned n)
{
    if (p >= 128 || n == 0)
        return 0;
    std::uint64_t v = 0;
    // A field may straddle the halves: p = 60, n = 8 joins the top four bits of low with the
    // bottom four of high. p = 0 is a separate case because shifting high by 64 would be
    // undefined.
    if (p >= 64)
        v = high >> (p - 64);
    else
        v = p == 0 ? low : (low >> p | high << (64 - p));
    return static_cast<std::uint32_t>(v & ((std::uint64_t{1} << n) - 1));
}

unsigned replicate(unsigned value, unsigned from, unsigned to)
{
    // Repeats the from-bit pattern downwards until `to` bits are filled.
    if (from == 0)
        return 0;
    unsigned result = 0;
    int shift = static_cast<int>(to) - static_cast<int>(from);
    // The last copy may be cut off by a right shift. Widening 5 (101) from 3 to 8 bits adds 160,
    // 20 and 2, giving 182 (10110110).
    for (; shift > -static_cast<int>(from); shift -= static_cast<int>(from))
        result |= shift >= 0 ? value << shift : value >> -shift;
    return result & ((1u << to) - 1);
}

} // namespace

astc_bit_stream::astc_bit_stream(std::uint64_t low, std::uint64_t high, unsigned start, unsigned length, direction dir)
    : m_low(low), m_high(high), m_start(start), m_length(length)
{
    if (dir == direction::backward) {
        // Reversing all 128 bits also swaps the halves. Bit p lands at 127 - p, so a backward read
        // becomes a forward one.
        m_low = reverse_bits(high);
        m_high = reverse_bits(low);
        // A start past the last bit maps to 128, where reads give zero, instead of wrapping
        // around.
        m_start = start < 128 ? 127 - start : 128;
    }
}

std::uint32_t astc_bit_stream::next(unsigned n)
{
    std::uint32_t value = 0;
    // A read that crosses the end returns the bits that are left, with zeros above them.
    if (n != 0 && m_position < m_length)
        value = read_bits(m_low, m_high, m_start + m_position, std::min(n, m_length - m_position));
    // Advances by the full n even past the end, so later reads keep yielding zero.
    m_position += n;
    return value;
}

unsigned astc_range::sequence_bits(unsigned count) const
{
    const unsigned plain = count * low_bits;
    switch (mode) {
    case kind::trits:
        // Eight bits per five trits, rounded up: 7 values with one low bit take 7 + 12 = 19 bits.
        return plain + (8 * count + 4) / 5;
    case kind::quints:
        return plain + (7 * count + 2) / 3;
    case kind::bits:
        break;
    }
    return plain;
}

// Trits come in groups of five values and quints in groups of three: the
// low bits of each value are interleaved with fields of one packed number
// that encodes the group's high digits. A last group may be partial; only
// the bits it uses count.
template <std::size_t N, class Table>
void decode_packed_groups(astc_integer* results, unsigned count, astc_bit_stream& stream, unsigned b,
                          const unsigned (&fields)[N], const unsigned (&used_bits)[N + 1], const Table& digits)
{
    for (unsigned i = 0; i < count; i += N) {
        std::uint32_t low[N];
        unsigned packed = 0;
        unsigned shift = 0;
        // Runs over the whole group even when it is partial, so the stream can end up beyond the
        // sequence's last bit.
        for (unsigned j = 0; j < N; ++j) {
            low[j] = stream.next(b);
            packed |= stream.next(fields[j]) << shift;
            shift += fields[j];
        }
        const unsigned present = std::min<unsigned>(N, count - i);
        // Clears bits belonging to absent values, which may be unrelated data if the stream
        // extends past the sequence; left in, they could change the digits of the present ones.
        packed &= (1u << used_bits[present]) - 1;
        for (unsigned j = 0; j < present; ++j) {
            const std::uint32_t digit = digits[packed][j];
            // The digit sits above the low bits: with b = 2, digit 1 and low bits 3 combine to 7.
            results[i + j] = {low[j], digit, digit << b | low[j]};
        }
    }
}

void astc_decode_ise(astc_integer* results, unsigned count, astc_bit_stream& stream, astc_range range)
{
    const unsigned b = range.low_bits;
    switch (range.mode) {
    case astc_range::kind::bits:
        for (unsigned i = 0; i < count; ++i) {
            const std::uint32_t v = stream.next(b);
            results[i] = {v, 0, v};
        }
        return;
    case astc_range::kind::trits: {
        // Widths of the pieces of the packed number that follow each value's low bits; they add up
        // to 8, the index width of k_trits.
        static constexpr unsigned trit_fields[5] = {2, 2, 1, 2, 1};
        decode_packed_groups(results, count, stream, b, trit_fields, k_trit_bits, k_trits);
        return;
    }
    case astc_range::kind::quints: {
        static constexpr unsigned quint_fields[3] = {3, 2, 2};
        decode_packed_groups(results, count, stream, b, quint_fields, k_quint_bits, k_quints);
        return;
    }
    }
}

unsigned astc_unquantize_endpoint(const astc_integer& value, astc_range range)
{
    const unsigned b = range.low_bits;
    if (range.mode == astc_range::kind::bits)
        return replicate(value.low_bits, b, 8);
    // A: the lowest bit spread over 9 bits; B: the other low bits in the
    // standard's pattern; C: the trit or quint scale.
    const unsigned a = (value.low_bits & 1) ? 0x1FF : 0;
    const unsigned m = value.low_bits >> 1;
    unsigned bb = 0;
    unsigned c = 0;
    if (range.mode == astc_range::kind::trits) {
        switch (b) {
        case 1:
            c = 204;
            break;
        case 2:
            bb = m << 8 | m << 4 | m << 2 | m << 1;
            c = 93;
            break;
        case 3:
            bb = m << 7 | m << 2 | m;
            c = 44;
            break;
        case 4:
            bb = m << 6 | m;
            c = 22;
            break;
        case 5:
            bb = m << 5 | m >> 2;
            c = 11;
            break;
        case 6:
            bb = m << 4 | m >> 4;
            c = 5;
            break;
        default:
            // Low-bit counts without a scale, 0 among them, come out as 0.
            return 0;
        }
    } else {
        switch (b) {
        case 1:
            c = 113;
            break;
        case 2:
            bb = m << 8 | m << 3 | m << 2;
            c = 54;
            break;
        case 3:
            bb = m << 7 | m << 1 | m >> 1;
            c = 26;
            break;
        case 4:
            bb = m << 6 | m >> 1;
            c = 13;
            break;
        case 5:
            bb = m << 5 | m >> 3;
            c = 6;
            break;
        default:
            return 0;
        }
    }
    unsigned t = value.trit_quint * c + bb;
    // For odd values this mirrors t to 511 - t. With two low bits and trit 1, t is 371 for both
    // low bits 2 and 3; the results are 92 and 163, which add up to 255.
    t ^= a;
    // The shift leaves seven bits, and a supplies the eighth, so even values land in 0..127 and
    // odd ones in 128..255.
    return ((a & 0x80) | t >> 2) & 0xFF;
}

unsigned astc_unquantize_weight(const astc_integer& value, astc_range range)
{
    const unsigned b = range.low_bits;
    unsigned result = 0;
    if (range.mode == astc_range::kind::bits) {
        result = replicate(value.low_bits, b, 6);
    } else if (b == 0) {
        static constexpr unsigned trits[3] = {0, 32, 63};
        static constexpr unsigned quints[5] = {0, 16, 32, 47, 63};
        // The clamps keep an out-of-range digit from indexing past the tables.
        result = range.mode == astc_range::kind::trits ? trits[std::min(value.trit_quint, 2u)]
                                                       : quints[std::min(value.trit_quint, 4u)];
    } else {
        const unsigned a = (value.low_bits & 1) ? 0x7F : 0;
        const unsigned m = value.low_bits >> 1;
        unsigned bb = 0;
        unsigned c = 0;
        if (range.mode == astc_range::kind::trits) {
            switch (b) {
            case 1:
                c = 50;
                break;
            case 2:
                bb = m << 6 | m << 2 | m;
                c = 23;
                break;
            case 3:
                bb = m << 5 | m;
                c = 11;
                break;
            default:
                return 0;
            }
        } else {
            switch (b) {
            case 1:
                c = 28;
                break;
            case 2:
                bb = m << 6 | m << 1;
                c = 13;
                break;
            default:
                return 0;
            }
        }
        unsigned t = value.trit_quint * c + bb;
        t ^= a;
        // The same mirroring in six bits: with two low bits and trit 2, low bits 0 give 11 and low
        // bits 1 give 52.
        result = ((a & 0x20) | t >> 2) & 0x3F;
    }
    // Stretches 0..63 to 0..64 by skipping 33, so that full weight is exactly 64: 32 stays, 33
    // becomes 34 and 63 becomes 64.
    return result > 32 ? result + 1 : result;
}

} // namespace zvl::fxr
