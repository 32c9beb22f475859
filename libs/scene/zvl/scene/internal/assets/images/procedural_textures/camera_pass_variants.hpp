#pragma once

#include "zvl/scene/internal/assets/materials/camera_material.hpp"

#include <array>
#include <memory>
#include <string>

namespace zvl {

class fxr_render_engine;

namespace assets {

// The composer's camera pass in one program per plane layout, opaque or
// reading the background mask. Software rasterisers run every branch of a
// shader on every pixel, so the generic program pays for the samples of
// all layouts and of the mask; a variant pays only for its own. Each
// variant shares the generic material's parameters and samples its images
// under the same names. Made before the render engine's build.
class camera_pass_variants {
public:
    camera_pass_variants(const std::string& name, fxr_render_engine& engine, const camera_material& generic);

    // The program for a picture of that layout: the masked one unless the
    // camera alpha is 1, where the mask cannot change the output alpha
    // (mix(1, 1, mask) = 1). `any` gives null (the generic program holds).
    const std::shared_ptr<camera_material>& select(camera_material::plane_layout layout, float camera_alpha) const;

private:
    static constexpr std::size_t k_layouts = 3;
    // Opaque programs at [layout - 1], masked ones at [k_layouts + layout - 1].
    std::array<std::shared_ptr<camera_material>, 2 * k_layouts> m_variants;
};

} // namespace assets
} // namespace zvl
