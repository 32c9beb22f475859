/*
 * Turns a model's images and material factors into 8-bit textures with the factor already
 * multiplied in. pixel_source decides whether there are usable pixels; if so, convert_image
 * narrows them to bytes and bakes the factor, otherwise one_pixel makes a 1 x 1 texture of the
 * factor alone. convert_texture does this afresh on each call. slot_textures::make remembers
 * results per image and conversion and charges new ones to the import's tally.
 */
#include "zvl/renderer_common/internal/gltf/textures.hpp"

#include "zvl/renderer_common/internal/gltf/limits.hpp"
#include "zvl/renderer_common/internal/renderer_common_errors.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace zvl::gltf {

namespace {

constexpr int pixel_unsigned_byte = 5121;
constexpr int pixel_unsigned_short = 5123;
constexpr int pixel_unsigned_int = 5125;

// Takes and returns fractions, not bytes; the curve is linear near zero and a power above that.
float srgb_decode(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

float srgb_encode(float l) { return l <= 0.0031308f ? 12.92f * l : 1.055f * std::pow(l, 0.41666666f) - 0.055f; }

// A byte from a value meant to be 0..255; out-of-range and NaN values (from
// factors outside glTF's 0..1) are clamped instead of wrapping.
std::uint8_t to_byte(float v)
{
    // Written as a negated test so that NaN, which fails every ordering comparison, also gives 0
    // and never reaches the cast.
    if (!(v > 0.f))
        return 0;
    return v >= 255.f ? std::uint8_t{255} : static_cast<std::uint8_t>(v);
}

// round(v * 255), halves away from zero, with the factor clamped to 0..1.
std::uint8_t rounded(float v) { return to_byte(std::round(std::clamp(std::isnan(v) ? 0.f : v, 0.f, 1.f) * 255.f)); }

// Alpha is not colour and skips the sRGB curve. A factor of 0.5 becomes 128 when linear and 188
// when encoded.
texture_record one_pixel(const glm::vec4& factor, bool force_red_max, bool srgb)
{
    texture_record r;
    r.width = 1;
    r.height = 1;
    r.components = 4;
    r.pixels.resize(4);
    for (int i = 0; i < 3; ++i)
        r.pixels[static_cast<std::size_t>(i)] = rounded(srgb ? srgb_encode(factor[i]) : factor[i]);
    r.pixels[3] = rounded(factor[3]);
    if (force_red_max)
        r.pixels[0] = 255;
    return r;
}

// Bytes per channel of an accepted pixel format, 0 for any other.
std::size_t channel_bytes(const tinygltf::Image& image)
{
    // Bit depth and pixel type must agree; an image where they differ counts as unsupported.
    if (image.bits == 8 && image.pixel_type == pixel_unsigned_byte)
        return 1;
    if (image.bits == 16 && image.pixel_type == pixel_unsigned_short)
        return 2;
    if (image.bits == 32 && image.pixel_type == pixel_unsigned_int)
        return 4;
    return 0;
}

// width * height * components, or 0 when a size is not positive or the
// product overflows.
std::size_t channel_count(const tinygltf::Image& image)
{
    if (image.width <= 0 || image.height <= 0 || image.component <= 0)
        return 0;
    const auto w = static_cast<std::size_t>(image.width);
    const auto h = static_cast<std::size_t>(image.height);
    const auto c = static_cast<std::size_t>(image.component);
    // The extra division by 4 leaves room for the widest channel, so the caller's count *
    // bytes_per_channel cannot overflow either.
    if (h > SIZE_MAX / w / c / 4)
        return 0;
    return w * h * c;
}

// Wider channels are scaled to 0..255 and rounded by adding just under a half and truncating:
// 16-bit 32768 becomes 127.502, then 128. The source must hold count * bytes_per_channel bytes,
// which pixel_source has checked; memcpy is used because those bytes need not be aligned.
std::vector<std::uint8_t> to_8_bits(const tinygltf::Image& image, std::size_t bytes_per_channel, std::size_t count)
{
    std::vector<std::uint8_t> out(count);
    const unsigned char* src = image.image.data();
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes_per_channel == 1) {
            out[i] = src[i];
        } else if (bytes_per_channel == 2) {
            std::uint16_t v;
            std::memcpy(&v, src + i * 2, 2);
            out[i] = static_cast<std::uint8_t>(std::trunc(float(v) / 65535.f * 255.f + 0.49999997f));
        } else {
            std::uint32_t v;
            std::memcpy(&v, src + i * 4, 4);
            out[i] = static_cast<std::uint8_t>(std::trunc(float(v) * 2.3283064e-10f * 255.f + 0.49999997f));
        }
    }
    return out;
}

void bake(texture_record& r, const glm::vec4& factor, bool force_red_max, bool srgb)
{
    // Returning early spares the pixels a pass that would have nothing to apply.
    if (factor == glm::vec4(1.f) && !force_red_max)
        return;
    const auto stride = static_cast<std::size_t>(r.components);
    // Channels past the fourth have no factor and are left alone.
    const std::size_t channels = std::min<std::size_t>(stride, 4);
    // The stride must be positive or the loop would not advance; channel_count rejects images
    // without components.
    for (std::size_t p = 0; p + stride <= r.pixels.size(); p += stride) {
        std::uint8_t* px = r.pixels.data() + p;
        // Colour is decoded, multiplied in linear light and encoded again, so 128 with a factor of
        // 0.5 gives 92, where the linear branch gives 64.
        if (srgb) {
            for (std::size_t i = 0; i < std::min<std::size_t>(channels, 3); ++i) {
                const float l = srgb_decode(float(px[i]) / 255.f) * factor[static_cast<glm::length_t>(i)];
                const float s = std::clamp(srgb_encode(l), 0.f, 1.f);
                px[i] = to_byte(std::round(s * 255.f));
            }
            if (channels > 3)
                px[3] = to_byte(std::trunc(float(px[3]) * factor[3]));
        } else {
            // This truncates while one_pixel rounds: 255 with a factor of 0.5 is 127 here and 128
            // there.
            for (std::size_t i = 0; i < channels; ++i)
                px[i] = to_byte(std::trunc(float(px[i]) * factor[static_cast<glm::length_t>(i)]));
        }
        // Comes after the factor so that the factor cannot lower it.
        if (force_red_max)
            px[0] = 255;
    }
}

// The image whose pixels the texture shows, or null when it shows a single
// pixel of its factor. Throws for indices past their lists and pixel types
// the conversion does not take.
const tinygltf::Image* pixel_source(const tinygltf::Model& model, std::int32_t texture_index)
{
    if (texture_index < 0)
        return nullptr;
    const auto& texture = model.textures.at(static_cast<std::size_t>(texture_index));
    if (texture.source < 0)
        return nullptr;
    const auto& image = model.images.at(static_cast<std::size_t>(texture.source));

    // The format is judged before the size, so an unsupported pixel type raises even if the image
    // is empty.
    const std::size_t bytes_per_channel = channel_bytes(image);
    if (bytes_per_channel == 0)
        errors::raise(errors::unsupported_pixel_type);
    const std::size_t count = channel_count(image);
    // Too few bytes for the stated size means falling back to the factor pixel; this check is what
    // lets to_8_bits read without bounds tests.
    if (count == 0 || image.image.size() < count * bytes_per_channel)
        return nullptr;
    return &image;
}

texture_record convert_image(const tinygltf::Image& image, const glm::vec4& factor, bool force_red_max, bool srgb)
{
    texture_record r;
    r.width = image.width;
    r.height = image.height;
    r.components = image.component;
    r.pixels = to_8_bits(image, channel_bytes(image), channel_count(image));
    bake(r, factor, force_red_max, srgb);
    return r;
}

} // namespace

texture_record convert_texture(const tinygltf::Model& model, std::int32_t texture_index, const glm::vec4& factor,
                               bool force_red_max, bool srgb)
{
    const tinygltf::Image* image = pixel_source(model, texture_index);
    return image != nullptr ? convert_image(*image, factor, force_red_max, srgb)
                            : one_pixel(factor, force_red_max, srgb);
}

std::shared_ptr<const texture_record> slot_textures::make(std::int32_t texture_index, const glm::vec4& factor,
                                                          bool force_red_max, bool srgb)
{
    const tinygltf::Image* image = pixel_source(m_model, texture_index);
    // Factor pixels are neither remembered nor charged to the tally.
    if (image == nullptr)
        return std::make_shared<const texture_record>(one_pixel(factor, force_red_max, srgb));

    // Keyed by image rather than texture, so two textures naming one image share a result.
    conversion key{static_cast<int>(image - m_model.images.data()), {}, force_red_max, srgb};
    // Comparing bit patterns lets a NaN factor match itself, which a float comparison would not.
    for (glm::length_t i = 0; i < 4; ++i)
        key.factor[static_cast<std::size_t>(i)] = std::bit_cast<std::uint32_t>(factor[i]);
    // bake() leaves the pixels as they are then, in either colour space.
    if (factor == glm::vec4(1.f) && !force_red_max)
        key.srgb = false;
    const auto found = m_made.find(key);
    if (found != m_made.end())
        return found->second;

    const std::size_t pixels = static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height);
    // Checked and charged before the conversion allocates anything; a result found above costs
    // nothing. Subtracting from the limit relies on the tally never having passed it.
    if (pixels > limits::model_image_pixels - m_tally.texture_pixels)
        errors::raise(errors::textures_too_large);
    m_tally.texture_pixels += pixels;
    ++m_tally.textures_made;
    auto made = std::make_shared<const texture_record>(convert_image(*image, factor, force_red_max, srgb));
    // Stored after the conversion has succeeded; the map and the caller share one read-only
    // record.
    m_made.emplace(key, made);
    return made;
}

} // namespace zvl::gltf
