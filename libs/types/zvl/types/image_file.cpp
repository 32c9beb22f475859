/*
 * Turns the bytes of a PNG or JPEG file into packed pixels with the channel count and sample depth
 * the caller asks for. The leading signature selects the format's reader, which first reports the
 * header and then decodes in the file's own layout. The result passes through two conversions,
 * channels and then depth. Each hands the image straight back if it already matches, and otherwise
 * fills a new buffer, so source and result are both in memory until that step returns.
 */
#include "zvl/types/image_file.hpp"

#include "zvl/types/internal/image_file_formats.hpp"

#include <cstring>
#include <limits>
#include <string>

namespace zvl {

namespace image_formats {

decoded_image_file allocate_image(std::uint32_t width, std::uint32_t height, int channels, int bits)
{
    const std::size_t sample = std::size_t(channels) * std::size_t(bits / 8);
    // The limits are tested by division, because the product itself could wrap. The zero tests
    // come first since the second quotient divides by the width. The sample size must not be zero
    // either, so channels must be at least 1 and bits at least 8.
    if (width == 0 || height == 0 || std::size_t{width} > std::numeric_limits<std::size_t>::max() / sample ||
        std::size_t{height} > std::numeric_limits<std::size_t>::max() / (std::size_t{width} * sample))
        throw image_file_error("image too large");
    decoded_image_file image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.bits = bits;
    image.size = std::size_t{width} * std::size_t{height} * sample;
    // malloc leaves the pixels unset, so the caller must write every sample.
    image.pixels.reset(static_cast<std::uint8_t*>(std::malloc(image.size)));
    if (!image.pixels)
        throw image_file_error("out of memory");
    return image;
}

} // namespace image_formats

namespace {

// (77 R + 150 G + 29 B) / 256, in the samples' own range.
template <typename sample>
sample luma(const sample* p)
{
    // The weights add up to 256, so white stays white: 255 * 256 >> 8 is 255. With 16-bit samples
    // the sum peaks at 65535 * 256, which fits in 32 bits.
    return static_cast<sample>((77u * p[0] + 150u * p[1] + 29u * p[2]) >> 8);
}

template <typename sample>
void convert_channels(const sample* in, int from, sample* out, int to, std::size_t pixels)
{
    constexpr sample opaque = std::numeric_limits<sample>::max();
    for (std::size_t i = 0; i < pixels; ++i, in += from, out += to) {
        // One or two channels mean grey, and an even count means the last one is alpha.
        const bool grey = from <= 2;
        const bool has_alpha = from == 2 || from == 4;
        const sample alpha = has_alpha ? in[from - 1] : opaque;
        if (to <= 2) {
            out[0] = grey ? in[0] : luma(in);
        } else {
            out[0] = in[0];
            out[1] = grey ? in[0] : in[1];
            out[2] = grey ? in[0] : in[2];
        }
        if (to == 2 || to == 4)
            out[to - 1] = alpha;
    }
}

decoded_image_file with_channels(decoded_image_file image, int channels)
{
    if (image.channels == channels)
        return image;
    decoded_image_file out = image_formats::allocate_image(image.width, image.height, channels, image.bits);
    const std::size_t pixels = std::size_t{image.width} * image.height;
    if (image.bits == 16)
        convert_channels(reinterpret_cast<const std::uint16_t*>(image.pixels.get()), image.channels,
                         reinterpret_cast<std::uint16_t*>(out.pixels.get()), channels, pixels);
    else
        convert_channels(image.pixels.get(), image.channels, out.pixels.get(), channels, pixels);
    return out;
}

decoded_image_file with_bits(decoded_image_file image, int bits)
{
    if (image.bits == bits)
        return image;
    decoded_image_file out = image_formats::allocate_image(image.width, image.height, image.channels, bits);
    const std::size_t samples = std::size_t{image.width} * image.height * std::size_t(image.channels);
    // Equal depths have already returned, so a target of 8 means the source holds 16-bit samples.
    if (bits == 8) {
        const auto* in = reinterpret_cast<const std::uint16_t*>(image.pixels.get());
        for (std::size_t i = 0; i < samples; ++i)
            out.pixels.get()[i] = static_cast<std::uint8_t>(in[i] >> 8);
    } else {
        auto* wide = reinterpret_cast<std::uint16_t*>(out.pixels.get());
        // 257 maps 255 to 65535 and 128 to 0x8080, so the full range is kept and taking the high
        // byte gives the old value back.
        for (std::size_t i = 0; i < samples; ++i)
            wide[i] = static_cast<std::uint16_t>(image.pixels.get()[i] * 257u);
    }
    return out;
}

} // namespace

image_file_info read_image_file_info(std::span<const std::uint8_t> bytes)
{
    if (image_formats::has_png_signature(bytes))
        return image_formats::read_png_info(bytes);
    if (image_formats::has_jpeg_signature(bytes))
        return image_formats::read_jpeg_info(bytes);
    throw image_file_error("unknown image type");
}

decoded_image_file decode_image_file(std::span<const std::uint8_t> bytes, int channels, int bits)
{
    if (channels < 1 || channels > 4 || (bits != 8 && bits != 16))
        throw std::invalid_argument("decode_image_file: " + std::to_string(channels) + " channels of " +
                                    std::to_string(bits) + " bits");
    const image_file_info info = read_image_file_info(bytes);
    decoded_image_file image =
        image_formats::has_png_signature(bytes) ? image_formats::decode_png(bytes) : image_formats::decode_jpeg(bytes);
    // Callers size their checks by the header; the decoder must not have
    // found another size in the same bytes.
    if (image.width != info.width || image.height != info.height)
        throw image_file_error("image size differs from its header");
    // Channels go first, so a 16-bit colour file wanted as 8-bit grey is weighted at full depth
    // and cut only once.
    return with_bits(with_channels(std::move(image), channels), bits);
}

} // namespace zvl
