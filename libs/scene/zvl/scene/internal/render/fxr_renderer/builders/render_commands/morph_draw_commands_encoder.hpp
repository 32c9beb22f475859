#pragma once

#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/render_commands_encoder.hpp"

namespace zvl {

// The warp and blur passes of the morph chains of morph-enabled layers.
// This build has no morph builder: a render list without morph-enabled
// layers encodes nothing here, and one with such a layer fails.
class morph_draw_commands_encoder final : public render_commands_encoder {
public:
    using render_commands_encoder::render_commands_encoder;

    // Both throw std::logic_error "rl != nullptr" without a render list and
    // std::runtime_error "morphing is not available in this build" for a
    // morph-enabled layer.
    void preprocess(scene& scene) override;
    void encode_commands(scene& scene, ::zvl::fxr::render_commands& commands) override;
};

} // namespace zvl
