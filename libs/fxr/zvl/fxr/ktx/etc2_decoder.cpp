#include "zvl/fxr/ktx/internal/etc2_decoder.hpp"

#include <algorithm>
#include <array>

namespace zvl::fxr {

namespace {

// Intensity modifiers of the individual and differential modes, per table
// codeword, in pixel-index order +a, +b, -a, -b.
constexpr int k_intensity_modifiers[8][4] = {
    {2, 8, -2, -8},     {5, 17, -5, -17},   {9, 29, -9, -29},     {13, 42, -13, -42},
    {18, 60, -18, -60}, {24, 80, -24, -80}, {33, 106, -33, -106}, {47, 183, -47, -183},
};

// Distances of the T and H modes.
constexpr int k_distances[8] = {3, 6, 11, 16, 23, 32, 41, 64};

// EAC modifiers, per table index, in pixel-index order.
constexpr int k_eac_modifiers[16][8] = {
    {-3, -6, -9, -15, 2, 5, 8, 14}, {-3, -7, -10, -13, 2, 6, 9, 12}, {-2, -5, -8, -13, 1, 4, 7, 12},
    {-2, -4, -6, -13, 1, 3, 5, 12}, {-3, -6, -8, -12, 2, 5, 7, 11},  {-3, -7, -9, -11, 2, 6, 8, 10},
    {-4, -7, -8, -11, 3, 6, 7, 10}, {-3, -5, -8, -11, 2, 4, 7, 10},  {-2, -6, -8, -10, 1, 5, 7, 9},
    {-2, -5, -8, -10, 1, 4, 7, 9},  {-2, -4, -8, -10, 1, 3, 7, 9},   {-2, -5, -7, -10, 1, 4, 6, 9},
    {-3, -4, -7, -10, 2, 3, 6, 9},  {-1, -2, -3, -10, 0, 1, 2, 9},   {-4, -6, -8, -9, 3, 5, 7, 8},
    {-3, -5, -7, -9, 2, 4, 6, 8},
};

std::uint64_t load_big_endian(const std::uint8_t* bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = value << 8 | bytes[i];
    return value;
}

unsigned field(std::uint64_t bits, unsigned low, unsigned count)
{
    return static_cast<unsigned>(bits >> low) & ((1u << count) - 1);
}

int clamp_byte(int value) { return std::clamp(value, 0, 255); }

// Three-bit two's-complement delta.
int signed_delta(unsigned value) { return static_cast<int>(value << 29) >> 29; }

int expand4(unsigned c) { return static_cast<int>(c * 17); }
int expand5(unsigned c) { return static_cast<int>(c << 3 | c >> 2); }
int expand6(unsigned c) { return static_cast<int>(c << 2 | c >> 4); }
int expand7(unsigned c) { return static_cast<int>(c << 1 | c >> 6); }

struct colour {
    int r;
    int g;
    int b;
};

// Pixel index of pixel (x, y): its most significant bit in bits 16..31,
// its least significant in bits 0..15, pixels counted down the columns.
unsigned pixel_index(std::uint64_t bits, unsigned x, unsigned y)
{
    const unsigned i = x * 4 + y;
    return (field(bits, 16 + i, 1) << 1) | field(bits, i, 1);
}

void put(std::uint8_t* pixels, unsigned x, unsigned y, colour c, int alpha)
{
    std::uint8_t* p = pixels + (y * 4 + x) * 4;
    p[0] = static_cast<std::uint8_t>(clamp_byte(c.r));
    p[1] = static_cast<std::uint8_t>(clamp_byte(c.g));
    p[2] = static_cast<std::uint8_t>(clamp_byte(c.b));
    p[3] = static_cast<std::uint8_t>(alpha);
}

void put_transparent(std::uint8_t* pixels, unsigned x, unsigned y)
{
    std::uint8_t* p = pixels + (y * 4 + x) * 4;
    p[0] = p[1] = p[2] = p[3] = 0;
}

colour offset(colour c, int d) { return {c.r + d, c.g + d, c.b + d}; }

// Individual and differential modes: two sub-blocks, split by the flip bit,
// each a base colour moved by its codeword's modifiers. Without the opaque
// bit (punch-through only) pixel index 2 is transparent and the modifiers of
// indices 0 and 2 are 0.
void decode_sub_blocks(std::uint64_t bits, colour base1, colour base2, bool opaque, std::uint8_t* pixels)
{
    const unsigned codewords[2] = {field(bits, 37, 3), field(bits, 34, 3)};
    const bool flip = field(bits, 32, 1) != 0;
    for (unsigned y = 0; y < 4; ++y) {
        for (unsigned x = 0; x < 4; ++x) {
            const unsigned index = pixel_index(bits, x, y);
            if (!opaque && index == 2) {
                put_transparent(pixels, x, y);
                continue;
            }
            const unsigned sub_block = flip ? (y >= 2) : (x >= 2);
            const int modifier = !opaque && index == 0 ? 0 : k_intensity_modifiers[codewords[sub_block]][index];
            put(pixels, x, y, offset(sub_block == 0 ? base1 : base2, modifier), 255);
        }
    }
}

// T and H modes: four paint colours picked per pixel; without the opaque bit
// paint colour 2 is transparent.
void decode_paint_colours(std::uint64_t bits, const colour (&paint)[4], bool opaque, std::uint8_t* pixels)
{
    for (unsigned y = 0; y < 4; ++y) {
        for (unsigned x = 0; x < 4; ++x) {
            const unsigned index = pixel_index(bits, x, y);
            if (!opaque && index == 2)
                put_transparent(pixels, x, y);
            else
                put(pixels, x, y, paint[index], 255);
        }
    }
}

void decode_t_mode(std::uint64_t bits, bool opaque, std::uint8_t* pixels)
{
    const colour base1{expand4(field(bits, 59, 2) << 2 | field(bits, 56, 2)), expand4(field(bits, 52, 4)),
                       expand4(field(bits, 48, 4))};
    const colour base2{expand4(field(bits, 44, 4)), expand4(field(bits, 40, 4)), expand4(field(bits, 36, 4))};
    const int d = k_distances[field(bits, 34, 2) << 1 | field(bits, 32, 1)];
    const colour paint[4] = {base1, offset(base2, d), base2, offset(base2, -d)};
    decode_paint_colours(bits, paint, opaque, pixels);
}

void decode_h_mode(std::uint64_t bits, bool opaque, std::uint8_t* pixels)
{
    const colour base1{expand4(field(bits, 59, 4)), expand4(field(bits, 56, 3) << 1 | field(bits, 52, 1)),
                       expand4(field(bits, 51, 1) << 3 | field(bits, 47, 3))};
    const colour base2{expand4(field(bits, 43, 4)), expand4(field(bits, 39, 4)), expand4(field(bits, 35, 4))};
    // The last bit of the distance index is the order of the two base
    // colours taken as 24-bit numbers.
    const int value1 = base1.r << 16 | base1.g << 8 | base1.b;
    const int value2 = base2.r << 16 | base2.g << 8 | base2.b;
    const unsigned index = field(bits, 34, 1) << 2 | field(bits, 32, 1) << 1 | (value1 >= value2 ? 1u : 0u);
    const int d = k_distances[index];
    const colour paint[4] = {offset(base1, d), offset(base1, -d), offset(base2, d), offset(base2, -d)};
    decode_paint_colours(bits, paint, opaque, pixels);
}

// Planar mode: an origin, a horizontal and a vertical colour, interpolated;
// always opaque.
void decode_planar_mode(std::uint64_t bits, std::uint8_t* pixels)
{
    const colour o{expand6(field(bits, 57, 6)), expand7(field(bits, 56, 1) << 6 | field(bits, 49, 6)),
                   expand6(field(bits, 48, 1) << 5 | field(bits, 43, 2) << 3 | field(bits, 39, 3))};
    const colour h{expand6(field(bits, 34, 5) << 1 | field(bits, 32, 1)), expand7(field(bits, 25, 7)),
                   expand6(field(bits, 19, 6))};
    const colour v{expand6(field(bits, 13, 6)), expand7(field(bits, 6, 7)), expand6(field(bits, 0, 6))};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const colour c{(x * (h.r - o.r) + y * (v.r - o.r) + 4 * o.r + 2) >> 2,
                           (x * (h.g - o.g) + y * (v.g - o.g) + 4 * o.g + 2) >> 2,
                           (x * (h.b - o.b) + y * (v.b - o.b) + 4 * o.b + 2) >> 2};
            put(pixels, static_cast<unsigned>(x), static_cast<unsigned>(y), c, 255);
        }
    }
}

// An ETC2 colour block. With punch_through the differential bit is the
// opaque bit and the individual mode does not exist.
void decode_colour_block(const std::uint8_t* block, bool punch_through, std::uint8_t* pixels)
{
    const std::uint64_t bits = load_big_endian(block);
    const bool differential = field(bits, 33, 1) != 0;
    const bool opaque = !punch_through || differential;
    if (!punch_through && !differential) {
        const colour base1{expand4(field(bits, 60, 4)), expand4(field(bits, 52, 4)), expand4(field(bits, 44, 4))};
        const colour base2{expand4(field(bits, 56, 4)), expand4(field(bits, 48, 4)), expand4(field(bits, 40, 4))};
        decode_sub_blocks(bits, base1, base2, true, pixels);
        return;
    }
    // A base plus delta outside 0..31 in red, green or blue selects the T,
    // H or planar mode.
    const unsigned r = field(bits, 59, 5);
    const unsigned g = field(bits, 51, 5);
    const unsigned b = field(bits, 43, 5);
    const int r2 = static_cast<int>(r) + signed_delta(field(bits, 56, 3));
    const int g2 = static_cast<int>(g) + signed_delta(field(bits, 48, 3));
    const int b2 = static_cast<int>(b) + signed_delta(field(bits, 40, 3));
    if (r2 < 0 || r2 > 31)
        decode_t_mode(bits, opaque, pixels);
    else if (g2 < 0 || g2 > 31)
        decode_h_mode(bits, opaque, pixels);
    else if (b2 < 0 || b2 > 31)
        decode_planar_mode(bits, pixels);
    else
        decode_sub_blocks(bits, {expand5(r), expand5(g), expand5(b)},
                          {expand5(static_cast<unsigned>(r2)), expand5(static_cast<unsigned>(g2)),
                           expand5(static_cast<unsigned>(b2))},
                          opaque, pixels);
}

// The fields of an EAC block: base codeword, multiplier, modifier row, and
// 3-bit modifier indices from bit 47 down, pixels counted down the columns.
struct eac_block {
    std::uint64_t bits;

    unsigned base() const { return field(bits, 56, 8); }
    int multiplier() const { return static_cast<int>(field(bits, 52, 4)); }
    const int* modifiers() const { return k_eac_modifiers[field(bits, 48, 4)]; }
    int modifier(unsigned x, unsigned y) const { return modifiers()[field(bits, 45 - 3 * (x * 4 + y), 3)]; }
};

void put_u16(std::uint8_t* out, unsigned value)
{
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

// One unsigned 11-bit channel widened to 16 bits, written every `stride`
// bytes in row-major pixel order.
void decode_unsigned_channel(const std::uint8_t* block, std::uint8_t* out, unsigned stride)
{
    const eac_block eac{load_big_endian(block)};
    const int base = static_cast<int>(eac.base()) * 8 + 4;
    const int multiplier = eac.multiplier() == 0 ? 1 : eac.multiplier() * 8;
    for (unsigned y = 0; y < 4; ++y) {
        for (unsigned x = 0; x < 4; ++x) {
            const auto v = static_cast<unsigned>(std::clamp(base + eac.modifier(x, y) * multiplier, 0, 2047));
            put_u16(out + (y * 4 + x) * stride, v << 5 | v >> 6);
        }
    }
}

// One signed 11-bit channel widened to 16 bits; a stored base of -128 counts
// as -127.
void decode_signed_channel(const std::uint8_t* block, std::uint8_t* out, unsigned stride)
{
    const eac_block eac{load_big_endian(block)};
    const int base = std::max(static_cast<int>(static_cast<std::int8_t>(eac.base())), -127) * 8;
    const int multiplier = eac.multiplier() == 0 ? 1 : eac.multiplier() * 8;
    for (unsigned y = 0; y < 4; ++y) {
        for (unsigned x = 0; x < 4; ++x) {
            const int v = std::clamp(base + eac.modifier(x, y) * multiplier, -1023, 1023);
            const auto magnitude = static_cast<unsigned>(v < 0 ? -v : v);
            const int wide = static_cast<int>(magnitude << 5 | magnitude >> 5);
            put_u16(out + (y * 4 + x) * stride,
                    static_cast<unsigned>(static_cast<std::uint16_t>(v < 0 ? -wide : wide)));
        }
    }
}

// 8-bit EAC alpha into the A byte of RGBA pixels.
void decode_alpha(const std::uint8_t* block, std::uint8_t* pixels)
{
    const eac_block eac{load_big_endian(block)};
    const int base = static_cast<int>(eac.base());
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 4; ++x)
            pixels[(y * 4 + x) * 4 + 3] =
                static_cast<std::uint8_t>(clamp_byte(base + eac.modifier(x, y) * eac.multiplier()));
}

} // namespace

void etc2_decode_rgb_block(std::span<const std::uint8_t, 8> block, std::span<std::uint8_t, 64> pixels)
{
    decode_colour_block(block.data(), false, pixels.data());
}

void etc2_decode_rgb8a1_block(std::span<const std::uint8_t, 8> block, std::span<std::uint8_t, 64> pixels)
{
    decode_colour_block(block.data(), true, pixels.data());
}

void etc2_decode_rgba8_block(std::span<const std::uint8_t, 16> block, std::span<std::uint8_t, 64> pixels)
{
    decode_colour_block(block.data() + 8, false, pixels.data());
    decode_alpha(block.data(), pixels.data());
}

void eac_decode_r11_block(std::span<const std::uint8_t, 8> block, std::span<std::uint8_t, 32> pixels)
{
    decode_unsigned_channel(block.data(), pixels.data(), 2);
}

void eac_decode_signed_r11_block(std::span<const std::uint8_t, 8> block, std::span<std::uint8_t, 32> pixels)
{
    decode_signed_channel(block.data(), pixels.data(), 2);
}

void eac_decode_rg11_block(std::span<const std::uint8_t, 16> block, std::span<std::uint8_t, 64> pixels)
{
    decode_unsigned_channel(block.data(), pixels.data(), 4);
    decode_unsigned_channel(block.data() + 8, pixels.data() + 2, 4);
}

void eac_decode_signed_rg11_block(std::span<const std::uint8_t, 16> block, std::span<std::uint8_t, 64> pixels)
{
    decode_signed_channel(block.data(), pixels.data(), 4);
    decode_signed_channel(block.data() + 8, pixels.data() + 2, 4);
}

} // namespace zvl::fxr
