#pragma once

#include <zvl/utils/log.hpp>

#include <cstdint>

namespace zvl {

class backend_context;
class fxr_resources_manager;

// Makes the frame resources of one layer's morph chain: the warp field's
// draw pass (multisampled, with depth), its horizontal and vertical blur
// passes, the apply pass at the output's size, the two blur shaders, the
// apply shader and a full-screen triangle, and records them as a morph
// view. Keeps nothing between calls: each call makes a whole new set.
// Runs on the render thread while the encoders preprocess a scene.
class morph_builder : logged_object {
public:
    // The field's passes are blur_pass_height pixels high, their width
    // following the output's aspect ratio.
    morph_builder(backend_context& context, fxr_resources_manager& resources_manager, std::uint32_t draw_pass_samples,
                  std::uint32_t warp_draw_instances, std::uint32_t blur_pass_height = 320);
    ~morph_builder() override;

    // Returns the new morph view's handler. A builder's failure (a missing
    // shader file among them) propagates and leaves what was made so far.
    std::uint64_t create_morph();

    std::uint32_t draw_pass_samples() const noexcept { return m_draw_pass_samples; }
    // The instance count of every warp-mesh draw.
    std::uint32_t warp_draw_instances() const noexcept { return m_warp_draw_instances; }

private:
    backend_context* m_backend_context;
    fxr_resources_manager* m_resources_manager;
    std::uint32_t m_draw_pass_samples;
    std::uint32_t m_warp_draw_instances;
    std::uint32_t m_blur_pass_height;
};

} // namespace zvl
