#pragma once

#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/pass_pixels.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/render_commands_encoder.hpp"

#include <zvl/fxr/frame_resources.hpp>
#include <zvl/utils/log.hpp>

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zvl {

class backend_context;
class layer;
class render_list;

namespace assets {
class render_target;
}

// Turns the scene's render list into passes and draws: per task a
// begin-pass command when the target changes, the draws of the layer's
// visible mesh instances, for a morph-enabled layer the copy of the target
// into the morph's apply pass, the warped draw there and the copy back,
// and a copy into the blit target when the task has one. The last encoder
// of the frame.
//
// Each frame is charged the pixels its tasks' pass begins and copies touch
// (see pass_pixels), at the sizes the back end gives the passes for the
// effect's output now. The list was admitted within k_max_frame_pixels at
// the sizes of its load; a frame that passes the bound all the same (a
// larger output, say) ends its tasks before the first one that would pass
// it, with an error logged once until a frame fits again. The passes of
// the library's own encoders are not charged.
class main_render_commands_encoder final : public render_commands_encoder {
public:
    main_render_commands_encoder(fxr_resources_manager& resources_manager, backend_context& context,
                                 ::zvl::fxr::frame_resources& frame_resources)
        : render_commands_encoder(resources_manager), m_frame_resources(frame_resources), m_backend_context(context)
    {}

    // Both throw std::logic_error "rl != nullptr" without a render list.
    // Makes the copy shaders of every morph-enabled task; runs after the
    // morph-draw encoder made the layers' chains.
    void preprocess(scene& scene) override;
    // A task whose layer was morph-enabled after the build has no copy
    // shaders: it is drawn without the morph, with one warning per layer.
    void encode_commands(scene& scene, ::zvl::fxr::render_commands& commands) override;

    // Pixels the last frame's tasks were charged.
    std::uint64_t frame_pixels() const noexcept { return m_frame_pixels; }

private:
    // The pass of the back end's list at that position.
    pass_pixels pixels_of(std::uint32_t pass) const;
    void report_cut_frame(const render_list& list, std::uint32_t output_width, std::uint32_t output_height,
                          std::uint64_t task_position);

    // Copies the target into the layer's apply pass, applies the morph there
    // and copies the result back; the target stays current.
    void encode_morph(layer& drawn, std::uint64_t task_position, const assets::render_target& target,
                      ::zvl::fxr::render_commands& commands);

    struct copy_shaders {
        std::uint64_t into_apply = 0; // the task's target into the apply pass
        std::uint64_t back = 0;       // the apply pass back into the target
    };

    // By the task's position in the render list.
    std::unordered_map<std::uint64_t, copy_shaders> m_morph_copy_shaders;
    // By pass position, as the back end built the passes: made at the
    // build, it leaves out later changes of the records that the back end
    // does not take either.
    std::vector<pass_pixels> m_pass_pixels;
    std::uint32_t m_max_side = 1;
    std::uint64_t m_frame_pixels = 0;
    bool m_reported_cut = false;
    ::zvl::fxr::frame_resources& m_frame_resources;
    backend_context& m_backend_context;
    log_tag m_tag{"main_render_commands_encoder"};
};

} // namespace zvl
