/*
 * Decodes one 16-byte ASTC block of a two-dimensional LDR image into RGBA bytes, row by row. The
 * block mode comes first, because it fixes how many bits the weights take at the top of the block;
 * the configuration sits at the bottom and the colour endpoints get what is left between them.
 * Each texel then interpolates its partition's two endpoints by a weight scaled up from a coarser
 * grid. A block that breaks a format rule or uses HDR is filled with the error colour and reported
 * as false. Decoding keeps no state between blocks.
 */
#include "zvl/fxr/ktx/internal/astc_decoder.hpp"

#include "zvl/fxr/ktx/internal/astc_integer_sequence.hpp"

#include <algorithm>

namespace zvl::fxr {

namespace {

using kind = astc_range::kind;

// Working limits: weights of all planes, endpoint values, partitions.
constexpr unsigned k_max_weights = 64;
// Also the size of the array of unquantised values. A partition takes up to 8 values, so four
// partitions could ask for 32; astc_decode_block rejects such blocks before it fills the array.
constexpr unsigned k_max_endpoint_values = 18;
constexpr unsigned k_max_partitions = 4;

constexpr std::uint8_t k_error_colour[4] = {0xFF, 0x00, 0xFF, 0xFF};

// Largest range first: the first one whose sequence fits is the endpoint
// range. Trits and quints without low bits are never used for endpoints.
constexpr astc_range k_endpoint_ranges[] = {
    {kind::bits, 8}, {kind::trits, 6}, {kind::quints, 5}, {kind::bits, 7}, {kind::trits, 5}, {kind::quints, 4},
    {kind::bits, 6}, {kind::trits, 4}, {kind::quints, 3}, {kind::bits, 5}, {kind::trits, 3}, {kind::quints, 2},
    {kind::bits, 4}, {kind::trits, 2}, {kind::quints, 1}, {kind::bits, 3}, {kind::trits, 1},
};

// Weight ranges by the three range bits R (2..7), without and with the
// high-precision bit.
constexpr astc_range k_weight_ranges[2][8] = {
    {{}, {}, {kind::bits, 1}, {kind::trits, 0}, {kind::bits, 2}, {kind::quints, 0}, {kind::trits, 1}, {kind::bits, 3}},
    {{},
     {},
     {kind::quints, 1},
     {kind::trits, 2},
     {kind::bits, 4},
     {kind::quints, 2},
     {kind::trits, 3},
     {kind::bits, 5}},
};

// The other fields have a meaning only when valid is true; a reserved mode may return with some of
// them already set.
struct block_mode {
    bool valid = false;
    unsigned grid_width = 0;
    unsigned grid_height = 0;
    astc_range weight_range;
    bool dual_plane = false;
};

// The 11 block-mode bits: weight-grid size, weight range and dual plane.
block_mode decode_block_mode(unsigned mode)
{
    block_mode result;
    unsigned range_bits = 0;
    bool high_precision = (mode >> 9 & 1) != 0;
    result.dual_plane = (mode >> 10 & 1) != 0;
    const unsigned a = mode >> 5 & 3;
    const unsigned b = mode >> 7 & 3;
    // Two layouts share the 11 bits, told apart by whether the lowest two are zero. Example for
    // the first: mode 0x42 has range bits 4, a = 2 and b = 0, which gives a 4x4 grid of 2-bit
    // weights in one plane.
    if ((mode & 3) != 0) {
        range_bits = (mode & 3) << 1 | (mode >> 4 & 1);
        switch (mode >> 2 & 3) {
        case 0:
            result.grid_width = b + 4;
            result.grid_height = a + 2;
            break;
        case 1:
            result.grid_width = b + 8;
            result.grid_height = a + 2;
            break;
        case 2:
            result.grid_width = a + 2;
            result.grid_height = b + 8;
            break;
        default:
            // The upper bit of b chooses between the two shapes here, so only its lower bit is
            // left to add to the size.
            if ((mode & 0x100) != 0) {
                result.grid_width = (b & 1) + 2;
                result.grid_height = a + 2;
            } else {
                result.grid_width = a + 2;
                result.grid_height = (b & 1) + 6;
            }
            break;
        }
    } else {
        if ((mode & 0xF) == 0)
            return result; // reserved
        // Bits 0 and 1 are zero in this layout, so bits 2 and 3 supply the upper part of the range
        // number instead.
        range_bits = (mode >> 1 & 6) | (mode >> 4 & 1);
        switch (b) {
        case 0:
            result.grid_width = 12;
            result.grid_height = a + 2;
            break;
        case 1:
            result.grid_width = a + 2;
            result.grid_height = 12;
            break;
        // Bits 9 and 10 hold the grid height in this shape. The precision and dual-plane flags
        // read from them above are therefore cleared.
        case 2:
            result.grid_width = a + 6;
            result.grid_height = (mode >> 9 & 3) + 6;
            high_precision = false;
            result.dual_plane = false;
            break;
        default:
            if ((mode & 0x40) != 0)
                return result; // reserved
            result.grid_width = (mode & 0x20) != 0 ? 10 : 6;
            result.grid_height = (mode & 0x20) != 0 ? 6 : 10;
            break;
        }
    }
    // Columns 0 and 1 of k_weight_ranges are empty. Both layouts have a non-zero upper pair of
    // range bits, so the number that indexes the table is 2 to 7.
    if (range_bits < 2)
        return result;
    result.weight_range = k_weight_ranges[high_precision ? 1 : 0][range_bits];
    result.valid = true;
    return result;
}

// Fills the block with the error colour; the decode result of a rejected
// block.
bool reject(std::uint8_t* out, unsigned texels)
{
    for (unsigned i = 0; i < texels; ++i)
        std::copy(std::begin(k_error_colour), std::end(k_error_colour), out + i * 4);
    // The false lets callers return the result of reject directly.
    return false;
}

// A void-extent block: one colour for the whole block.
bool decode_void_extent(std::uint64_t low, std::uint64_t high, std::uint8_t* out, unsigned texels)
{
    if ((low >> 9 & 1) != 0)
        return reject(out, texels); // HDR
    // Four 13-bit coordinates fill bits 12 to 63. They are checked but do not affect the colour.
    const auto extent = [low](unsigned bit) { return static_cast<unsigned>(low >> bit) & 0x1FFF; };
    const unsigned min_s = extent(12), max_s = extent(25), min_t = extent(38), max_t = extent(51);
    // All ones means that no extent is given. It has to be exempted, because equal minimum and
    // maximum would fail the order test below.
    const bool all_ones = min_s == 0x1FFF && max_s == 0x1FFF && min_t == 0x1FFF && max_t == 0x1FFF;
    if (!all_ones && (min_s >= max_s || min_t >= max_t))
        return reject(out, texels);
    // Each channel is a 16-bit value in the upper half of the block, of which the high byte is
    // kept: 0xABCD becomes 0xAB.
    const std::uint8_t colour[4] = {static_cast<std::uint8_t>(high >> 8), static_cast<std::uint8_t>(high >> 24),
                                    static_cast<std::uint8_t>(high >> 40), static_cast<std::uint8_t>(high >> 56)};
    for (unsigned i = 0; i < texels; ++i)
        std::copy(std::begin(colour), std::end(colour), out + i * 4);
    return true;
}

// Channels in the order red, green, blue, alpha. They are signed ints because base plus offset can
// leave 0 to 255 until decode_endpoints clamps it.
struct endpoint_pair {
    int e0[4];
    int e1[4];
};

// Turns an offset a and a base b, both bytes, into a signed 6-bit offset (-32 to 31) and a full
// 8-bit base, by moving the top bit of a into b. For a = 197 and b = 100, b becomes 50 | 128 = 178
// and a becomes 34 - 64 = -30.
void bit_transfer_signed(int& a, int& b)
{
    b >>= 1;
    b |= a & 0x80;
    a >>= 1;
    a &= 0x3F;
    if ((a & 0x20) != 0)
        a -= 0x40;
}

void set(int (&e)[4], int r, int g, int b, int a)
{
    e[0] = r;
    e[1] = g;
    e[2] = b;
    e[3] = a;
}

// Moves red and green halfway towards blue.
void blue_contract(int (&e)[4], int r, int g, int b, int a) { set(e, (r + b) >> 1, (g + b) >> 1, b, a); }

// The LDR colour endpoint modes; v holds the mode's unquantised values.
endpoint_pair decode_endpoints(unsigned cem, const unsigned* values)
{
    // The upper two bits of the mode give its class, and the class gives the count: 2, 4, 6 or 8
    // values. The rest of v stays unset, so a case must not read past its class's count.
    int v[8];
    for (unsigned i = 0; i < 2 * (cem >> 2) + 2; ++i)
        v[i] = static_cast<int>(values[i]);
    endpoint_pair p{};
    switch (cem) {
    case 0: // luminance, direct
        set(p.e0, v[0], v[0], v[0], 255);
        set(p.e1, v[1], v[1], v[1], 255);
        break;
    case 1: { // luminance, base and offset
        // The base takes its top two bits from the second value, whose low six bits are the
        // offset: 200 and 69 give 50 | 64 = 114, and 114 + 5 = 119 for the other end.
        const int l0 = (v[0] >> 2) | (v[1] & 0xC0);
        const int l1 = std::min(l0 + (v[1] & 0x3F), 255);
        set(p.e0, l0, l0, l0, 255);
        set(p.e1, l1, l1, l1, 255);
        break;
    }
    case 4: // luminance and alpha, direct
        set(p.e0, v[0], v[0], v[0], v[2]);
        set(p.e1, v[1], v[1], v[1], v[3]);
        break;
    case 5: // luminance and alpha, base and offset
        bit_transfer_signed(v[1], v[0]);
        bit_transfer_signed(v[3], v[2]);
        set(p.e0, v[0], v[0], v[0], v[2]);
        set(p.e1, v[0] + v[1], v[0] + v[1], v[0] + v[1], v[2] + v[3]);
        break;
    // The fourth value scales the colour in 256ths to get the first endpoint: 200 with a scale of
    // 128 gives 100.
    case 6: // RGB, base and scale
        set(p.e0, v[0] * v[3] >> 8, v[1] * v[3] >> 8, v[2] * v[3] >> 8, 255);
        set(p.e1, v[0], v[1], v[2], 255);
        break;
    case 8: // RGB, direct
        // The order of the two sums carries one extra bit of information: when the second colour
        // is the darker one, the endpoints are swapped and blue contraction applies. It turns
        // (100, 60, 200) into (150, 130, 200).
        if (v[1] + v[3] + v[5] >= v[0] + v[2] + v[4]) {
            set(p.e0, v[0], v[2], v[4], 255);
            set(p.e1, v[1], v[3], v[5], 255);
        } else {
            blue_contract(p.e0, v[1], v[3], v[5], 255);
            blue_contract(p.e1, v[0], v[2], v[4], 255);
        }
        break;
    case 9: // RGB, base and offset
        bit_transfer_signed(v[1], v[0]);
        bit_transfer_signed(v[3], v[2]);
        bit_transfer_signed(v[5], v[4]);
        // With offsets, the sign of their sum plays the part that the comparison of the two
        // colours plays in the direct mode. It must be read after the bit transfer, which makes
        // the offsets signed.
        if (v[1] + v[3] + v[5] >= 0) {
            set(p.e0, v[0], v[2], v[4], 255);
            set(p.e1, v[0] + v[1], v[2] + v[3], v[4] + v[5], 255);
        } else {
            blue_contract(p.e0, v[0] + v[1], v[2] + v[3], v[4] + v[5], 255);
            blue_contract(p.e1, v[0], v[2], v[4], 255);
        }
        break;
    case 10: // RGB, base and scale, plus two alphas
        set(p.e0, v[0] * v[3] >> 8, v[1] * v[3] >> 8, v[2] * v[3] >> 8, v[4]);
        set(p.e1, v[0], v[1], v[2], v[5]);
        break;
    case 12: // RGBA, direct
        if (v[1] + v[3] + v[5] >= v[0] + v[2] + v[4]) {
            set(p.e0, v[0], v[2], v[4], v[6]);
            set(p.e1, v[1], v[3], v[5], v[7]);
        } else {
            blue_contract(p.e0, v[1], v[3], v[5], v[7]);
            blue_contract(p.e1, v[0], v[2], v[4], v[6]);
        }
        break;
    case 13: // RGBA, base and offset
        bit_transfer_signed(v[1], v[0]);
        bit_transfer_signed(v[3], v[2]);
        bit_transfer_signed(v[5], v[4]);
        bit_transfer_signed(v[7], v[6]);
        if (v[1] + v[3] + v[5] >= 0) {
            set(p.e0, v[0], v[2], v[4], v[6]);
            set(p.e1, v[0] + v[1], v[2] + v[3], v[4] + v[5], v[6] + v[7]);
        } else {
            blue_contract(p.e0, v[0] + v[1], v[2] + v[3], v[4] + v[5], v[6] + v[7]);
            blue_contract(p.e1, v[0], v[2], v[4], v[6]);
        }
        break;
    default:
        break; // HDR modes are rejected before
    }
    // Base plus offset can overshoot on either side, for example 250 + 31 = 281, which becomes
    // 255. The texel loop converts these values to unsigned and relies on the range.
    for (int c = 0; c < 4; ++c) {
        p.e0[c] = std::clamp(p.e0[c], 0, 255);
        p.e1[c] = std::clamp(p.e1[c], 0, 255);
    }
    return p;
}

// Exactly the modes for which decode_endpoints has no case; the two must change together.
bool is_hdr_mode(unsigned cem) { return cem == 2 || cem == 3 || cem == 7 || cem == 11 || cem == 14 || cem == 15; }

// Mixes the seed with arithmetic that wraps at 32 bits. The steps and their order are part of the
// format: a change would assign texels to other partitions than the encoder meant.
std::uint32_t hash52(std::uint32_t p)
{
    p ^= p >> 15;
    p -= p << 17;
    p += p << 7;
    p += p << 4;
    p ^= p >> 5;
    p += p << 16;
    p ^= p >> 7;
    p ^= p >> 3;
    p ^= p << 6;
    p ^= p >> 17;
    return p;
}

// The partition-selection function, set up once per block for its seed
// and partition count; z is always 0 for two-dimensional blocks.
class partition_selector {
public:
    partition_selector(unsigned seed, unsigned partitions, bool small_block)
        : m_partitions(partitions), m_small(small_block)
    {
        // The seed has 10 bits, so adding multiples of 1024 gives each partition count its own
        // patterns: seed 5 with 3 partitions becomes 2053. The two low bits tested below are
        // unchanged by this.
        seed += (partitions - 1) * 1024;
        const std::uint32_t r = hash52(seed);
        unsigned s[8];
        // Eight 4-bit pieces of the hash are squared and then shifted down to small slopes: 9
        // gives 81, and a shift of 5 leaves 2. Even entries are the factors of x, odd ones those
        // of y.
        for (unsigned i = 0; i < 8; ++i) {
            s[i] = r >> (4 * i) & 0xF;
            s[i] *= s[i];
        }
        unsigned sh1 = 0, sh2 = 0;
        if ((seed & 1) != 0) {
            sh1 = (seed & 2) != 0 ? 4 : 5;
            sh2 = partitions == 3 ? 6 : 5;
        } else {
            sh1 = partitions == 3 ? 6 : 5;
            sh2 = (seed & 2) != 0 ? 4 : 5;
        }
        for (unsigned i = 0; i < 8; ++i)
            m_seeds[i] = s[i] >> (i % 2 == 0 ? sh1 : sh2);
        // Stored unmasked; the & 0x3F in the call operator keeps the low six bits of the whole
        // sum.
        m_offsets[0] = r >> 14;
        m_offsets[1] = r >> 10;
        m_offsets[2] = r >> 6;
        m_offsets[3] = r >> 2;
    }

    // Gives each partition a score from 0 to 63, linear in x and y modulo 64, and returns the
    // index of the highest. Ties go to the lower index: scores 10, 40, 40, 0 give 1.
    unsigned operator()(unsigned x, unsigned y) const
    {
        if (m_small) {
            x <<= 1;
            y <<= 1;
        }
        unsigned d[4];
        for (unsigned i = 0; i < 4; ++i)
            d[i] = (m_seeds[2 * i] * x + m_seeds[2 * i + 1] * y + m_offsets[i]) & 0x3F;
        // A score of 0 keeps partitions the block does not have from winning, because the
        // comparisons favour the lower index on a tie. This holds from two partitions up.
        if (m_partitions < 4)
            d[3] = 0;
        if (m_partitions < 3)
            d[2] = 0;
        if (d[0] >= d[1] && d[0] >= d[2] && d[0] >= d[3])
            return 0;
        if (d[1] >= d[2] && d[1] >= d[3])
            return 1;
        if (d[2] >= d[3])
            return 2;
        return 3;
    }

private:
    unsigned m_partitions;
    bool m_small;
    unsigned m_seeds[8] = {};
    std::uint32_t m_offsets[4] = {};
};

// Reads eight bytes, the last one first, so that byte 0 ends up in bits 0 to 7 whatever the byte
// order of the host.
std::uint64_t load_little_endian(const std::uint8_t* bytes)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

bool valid_footprint(unsigned width, unsigned height)
{
    return std::any_of(std::begin(astc_footprints), std::end(astc_footprints),
                       [&](const unsigned(&f)[2]) { return f[0] == width && f[1] == height; });
}

} // namespace

bool astc_decode_block(std::span<std::uint8_t> out_span, std::span<const std::uint8_t, 16> block, bool srgb,
                       unsigned block_width, unsigned block_height)
{
    // An unknown footprint or a short buffer returns false without writing anything, unlike a
    // rejected block. The check also keeps the divisions by width - 1 and height - 1 below from
    // dividing by zero.
    if (!valid_footprint(block_width, block_height))
        return false;
    const unsigned texels = block_width * block_height;
    if (out_span.size() < std::size_t{texels} * 4)
        return false;
    std::uint8_t* out = out_span.data();

    const std::uint64_t low = load_little_endian(block.data());
    const std::uint64_t high = load_little_endian(block.data() + 8);
    // Has to come before the block mode: decode_block_mode would take these bits for a reserved
    // mode and the block would be rejected.
    if ((low & 0x1FF) == 0x1FC)
        return decode_void_extent(low, high, out, texels);

    // Block mode and weight grid.
    const block_mode mode = decode_block_mode(static_cast<unsigned>(low & 0x7FF));
    if (!mode.valid)
        return reject(out, texels);
    const unsigned planes = mode.dual_plane ? 2 : 1;
    const unsigned grid_points = mode.grid_width * mode.grid_height;
    const unsigned weight_count = grid_points * planes;
    // Besides being a format rule, this limit keeps the weights within the integers and grid
    // arrays.
    if (weight_count > k_max_weights)
        return reject(out, texels);
    const unsigned weight_bits = mode.weight_range.sequence_bits(weight_count);
    const unsigned partitions = static_cast<unsigned>(low >> 11 & 3) + 1;
    // The format allows 24 to 96 weight bits, a grid no larger than the footprint, and no second
    // plane beside four partitions.
    if (weight_bits > 96 || weight_bits < 24 || mode.grid_width > block_width || mode.grid_height > block_height ||
        (partitions == 4 && mode.dual_plane))
        return reject(out, texels);

    // Colour endpoint modes and the configuration bits they take.
    unsigned cems[k_max_partitions] = {};
    // 11 mode bits, 2 for the partition count and 4 for the endpoint mode. With several partitions
    // a 10-bit seed and a 6-bit mode field follow the count, which makes 29.
    unsigned config_bits = 17;
    unsigned extra_cem_bits = 0;
    if (partitions == 1) {
        cems[0] = static_cast<unsigned>(low >> 13 & 0xF);
    } else {
        const auto field = static_cast<unsigned>(low >> 23 & 0x3F);
        // Zero in the low two bits means that the partitions share one endpoint mode, held in the
        // other four.
        if ((field & 3) == 0) {
            std::fill(cems, cems + partitions, field >> 2);
            config_bits = 29;
        } else {
            // Base class, one class bit per partition, then two mode bits
            // per partition; what does not fit sits below the weights.
            extra_cem_bits = 3 * partitions - 4;
            config_bits = 25 + 3 * partitions;
            astc_bit_stream extra(low, high, 128 - weight_bits - extra_cem_bits, extra_cem_bits,
                                  astc_bit_stream::direction::forward);
            // Joins the 6 bits of the field with the extra ones above them. With 2 partitions,
            // field 25 and extra bits 2 give 153: base class 0, class bits 0 and 1, mode bits 1
            // and 2, hence the modes 1 and 6.
            const unsigned encoded = field | extra.next(extra_cem_bits) << 6;
            const unsigned base_class = (encoded & 3) - 1;
            for (unsigned p = 0; p < partitions; ++p) {
                const unsigned cem_class = base_class + (encoded >> (2 + p) & 1);
                cems[p] = cem_class << 2 | (encoded >> (2 + partitions + 2 * p) & 3);
            }
        }
    }
    // The value 4 matches no channel, so without a second plane the four channels use the weights
    // of plane 0.
    unsigned plane2_component = 4; // none
    if (mode.dual_plane) {
        // The two selector bits sit directly below the extra mode bits, so their position depends
        // on both counts.
        astc_bit_stream selector(low, high, 128 - weight_bits - extra_cem_bits - 2, 2,
                                 astc_bit_stream::direction::forward);
        plane2_component = selector.next(2);
        config_bits += 2;
    }
    // Signed because it can fall below zero: four partitions with separate modes take 37 bits, and
    // with 96 weight bits that leaves -5. The size test below then rejects the block.
    const int endpoint_bits = 128 - static_cast<int>(weight_bits) - static_cast<int>(config_bits);

    unsigned endpoint_values = 0;
    for (unsigned p = 0; p < partitions; ++p)
        endpoint_values += 2 * (cems[p] >> 2) + 2;
    // The second test asks for 13/5 bits per value, rounded up, which is what the smallest
    // endpoint range needs. It guarantees that the search below finds a range.
    if (endpoint_values > k_max_endpoint_values || endpoint_bits < static_cast<int>((13 * endpoint_values + 4) / 5))
        return reject(out, texels);
    for (unsigned p = 0; p < partitions; ++p)
        if (is_hdr_mode(cems[p]))
            return reject(out, texels);

    // Endpoints.
    astc_range endpoint_range;
    // Example: 48 weight bits and one partition leave 63 bits. Eight values of 8 bits need 64, so
    // the next range is taken, a trit with 6 bits each, which needs 61.
    for (const astc_range& candidate : k_endpoint_ranges) {
        if (static_cast<int>(candidate.sequence_bits(endpoint_values)) <= endpoint_bits) {
            endpoint_range = candidate;
            break;
        }
    }
    // Used for the endpoints first and again for the weights, hence sized for the larger of the
    // two.
    astc_integer integers[k_max_weights];
    astc_bit_stream endpoint_stream(low, high, partitions == 1 ? 17 : 29, static_cast<unsigned>(endpoint_bits),
                                    astc_bit_stream::direction::forward);
    astc_decode_ise(integers, endpoint_values, endpoint_stream, endpoint_range);
    unsigned values[k_max_endpoint_values];
    for (unsigned i = 0; i < endpoint_values; ++i)
        values[i] = astc_unquantize_endpoint(integers[i], endpoint_range);
    endpoint_pair endpoints[k_max_partitions];
    // The step of first must stand before ++p, because it adds the value count of the partition
    // just decoded.
    for (unsigned p = 0, first = 0; p < partitions; first += 2 * (cems[p] >> 2) + 2, ++p)
        endpoints[p] = decode_endpoints(cems[p], values + first);

    // Weights of the grid, plane by plane.
    astc_bit_stream weight_stream(low, high, 127, weight_bits, astc_bit_stream::direction::backward);
    astc_decode_ise(integers, weight_count, weight_stream, mode.weight_range);
    unsigned grid[2][k_max_weights] = {};
    // With two planes the sequence alternates between them: integers 0 and 1 are both for grid
    // point 0, one in each plane.
    for (unsigned i = 0; i < weight_count; ++i)
        grid[i % planes][i / planes] = astc_unquantize_weight(integers[i], mode.weight_range);

    const partition_selector select(static_cast<unsigned>(low >> 13 & 0x3FF), partitions, texels < 31);
    // 1024 divided by the last texel index, rounded, so that the last texel lands on the last grid
    // point.
    const unsigned scale_x = (1024 + block_width / 2) / (block_width - 1);
    const unsigned scale_y = (1024 + block_height / 2) / (block_height - 1);
    const unsigned gw = mode.grid_width;
    for (unsigned y = 0; y < block_height; ++y) {
        const unsigned gy = (scale_y * y * (mode.grid_height - 1) + 32) >> 6;
        const unsigned jy = gy >> 4;
        const unsigned fy = gy & 15;
        for (unsigned x = 0; x < block_width; ++x) {
            // Grid position with four fraction bits. In a block 4 texels wide on a grid 3 wide,
            // scale_x is 342 and x = 1 gives 11: column 0, 11/16 of the way to column 1.
            const unsigned gx = (scale_x * x * (gw - 1) + 32) >> 6;
            const unsigned jx = gx >> 4;
            const unsigned fx = gx & 15;
            // Bilinear infill; a neighbour outside the grid has factor 0.
            const unsigned w11 = (fx * fy + 8) >> 4;
            // The four factors are derived from w11 so that they always add up to 16, despite its
            // rounding.
            const unsigned w10 = fy - w11;
            const unsigned w01 = fx - w11;
            const unsigned w00 = 16 - fx - fy + w11;
            const unsigned base = jy * gw + jx;
            unsigned weights[2] = {};
            for (unsigned plane = 0; plane < planes; ++plane) {
                const unsigned* g = grid[plane];
                // The modulo keeps the index inside the array at the last row and column, where
                // the entry it then reads is multiplied by 0.
                const unsigned sum = g[base % k_max_weights] * w00 + g[(base + 1) % k_max_weights] * w01 +
                                     g[(base + gw) % k_max_weights] * w10 + g[(base + gw + 1) % k_max_weights] * w11;
                weights[plane] = (sum + 8) >> 4;
            }

            // With one partition the selector must not be asked: its second score is not cleared
            // and could win, and that endpoint pair is unset.
            const endpoint_pair& pair = endpoints[partitions == 1 ? 0 : select(x, y)];
            std::uint8_t* texel = out + (y * block_width + x) * 4;
            for (unsigned c = 0; c < 4; ++c) {
                const unsigned w = weights[c == plane2_component ? 1 : 0];
                const auto e0 = static_cast<unsigned>(pair.e0[c]);
                const auto e1 = static_cast<unsigned>(pair.e1[c]);
                // Endpoints widen to 16 bits: the byte repeated (linear) or
                // followed by 0x80 (sRGB); the output is the top 8 bits.
                const unsigned c0 = srgb ? (e0 << 8 | 0x80) : e0 * 257;
                const unsigned c1 = srgb ? (e1 << 8 | 0x80) : e1 * 257;
                // Weights run from 0 to 64, so both ends are reached exactly. Linear endpoints 0
                // and 255 with w = 32 give 32768, and the byte stored is 128.
                const unsigned colour = (c0 * (64 - w) + c1 * w + 32) >> 6;
                texel[c] = static_cast<std::uint8_t>(colour >> 8);
            }
        }
    }
    return true;
}

} // namespace zvl::fxr
