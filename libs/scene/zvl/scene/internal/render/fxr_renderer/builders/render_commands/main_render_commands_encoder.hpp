#pragma once

#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/render_commands_encoder.hpp"

namespace zvl {

// Turns the scene's render list into passes and draws: per task a
// begin-pass command when the target changes, the draws of the layer's
// visible mesh instances, and a copy into the blit target when the task
// has one. The last encoder of the frame.
class main_render_commands_encoder final : public render_commands_encoder {
public:
    using render_commands_encoder::render_commands_encoder;

    // Both throw std::logic_error "rl != nullptr" without a render list, and
    // std::runtime_error for a morph-enabled layer, which this build cannot
    // draw.
    void preprocess(scene& scene) override;
    void encode_commands(scene& scene, ::zvl::fxr::render_commands& commands) override;
};

} // namespace zvl
