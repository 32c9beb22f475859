/*
 * Supplies the pixel a material slot shows when it has no texture of its own, either as four bytes
 * or as a complete texture.
 */
#include "zvl/renderer_common/gltf_records.hpp"

namespace zvl::gltf {

namespace {

struct slot_default {
    std::string_view key;
    std::array<std::uint8_t, 4> pixel;
};

constexpr std::array<std::uint8_t, 4> k_white{255, 255, 255, 255};
constexpr slot_default k_slot_defaults[] = {
    {"metallic_roughness", {255, 127, 0, 255}},
    {"spec_gloss", {255, 255, 255, 127}},
    {"normal", {127, 127, 255, 255}},
    {"emissive", {0, 0, 0, 255}},
};

} // namespace

std::array<std::uint8_t, 4> default_slot_pixel(std::string_view slot_key)
{
    // The key must match exactly, case included; a key outside the table falls through to white.
    for (const slot_default& d : k_slot_defaults)
        if (d.key == slot_key)
            return d.pixel;
    return k_white; // "base_color", "diffuse", "transmissive" and any other slot
}

texture_record default_slot(std::string_view slot_key)
{
    const auto pixel = default_slot_pixel(slot_key);
    // The four bytes are one pixel, which agrees with the 1 x 1 size and four channels.
    return {{pixel.begin(), pixel.end()}, 1, 1, 4};
}

} // namespace zvl::gltf
