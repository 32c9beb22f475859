#pragma once

#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/render_commands_encoder.hpp"

namespace zvl {

class backend_context;

// The first three passes of the morph chain of every morph-enabled layer:
// the layer's visible warp meshes into the field, then its horizontal and
// vertical blur. The main encoder applies the field.
class morph_draw_commands_encoder final : public render_commands_encoder {
public:
    morph_draw_commands_encoder(fxr_resources_manager& resources_manager, backend_context& context)
        : render_commands_encoder(resources_manager), m_backend_context(context)
    {}

    // Both throw std::logic_error "rl != nullptr" without a render list.
    // Gives every morph-enabled task's layer a chain of its own; a layer
    // of several such tasks keeps the last.
    void preprocess(scene& scene) override;
    // A layer morph-enabled after the build has no chain and is skipped.
    void encode_commands(scene& scene, ::zvl::fxr::render_commands& commands) override;

private:
    backend_context& m_backend_context;
};

} // namespace zvl
