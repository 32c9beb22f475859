#pragma once

#include "zvl/renderer_common/gltf_records.hpp"
#include "zvl/renderer_common/internal/gltf/tally.hpp"

#include <glm/vec4.hpp>
#include <tiny_gltf.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace zvl::gltf {

// The texture's image at 8 bits per channel with `factor` baked in (in
// linear light for the first three channels when srgb is set), or a
// one-pixel image of the factor when there is no texture (index -1), the
// texture has no image or its image holds no decoded pixels. force_red_max
// sets the first channel to 255 afterwards. Throws std::out_of_range for a
// texture or image index past its list and std::runtime_error ("Unsupported
// GLTF texture image pixel type") for pixels other than 8, 16 or 32-bit
// unsigned integers.
texture_record convert_texture(const tinygltf::Model& model, std::int32_t texture_index, const glm::vec4& factor,
                               bool force_red_max, bool srgb);

// The slot textures of one model's materials, as convert_texture makes
// them. A texture made from an image is made once per image and conversion
// (factor, force_red_max, srgb; a conversion that changes no pixel is one
// whatever its colour space) and every slot that shows it shares it. Its
// pixels are charged to `tally` before it is made, and a texture that would
// take the model's textures past limits::model_image_pixels is refused
// (std::runtime_error, "material textures exceed the pixel limit.").
// One-pixel textures are made per slot. Borrows the model and the tally.
class slot_textures {
public:
    slot_textures(const tinygltf::Model& model, import_tally& tally) : m_model(model), m_tally(tally) {}

    // Throws what convert_texture throws.
    std::shared_ptr<const texture_record> make(std::int32_t texture_index, const glm::vec4& factor, bool force_red_max,
                                               bool srgb);

private:
    struct conversion {
        int image;
        std::array<std::uint32_t, 4> factor; // bit patterns, so that equal keys make equal pixels
        bool force_red_max;
        bool srgb;
        auto operator<=>(const conversion&) const = default;
    };

    const tinygltf::Model& m_model;
    import_tally& m_tally;
    std::map<conversion, std::shared_ptr<const texture_record>> m_made;
};

} // namespace zvl::gltf
