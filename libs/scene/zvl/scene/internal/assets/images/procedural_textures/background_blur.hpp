#pragma once

#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/render_commands_encoder.hpp"

#include <zvl/utils/resource_manager.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zvl {

class fxr_render_engine;

namespace assets {

class attachment;
class material;
class mesh;
class render_target;

// The render passes that blur a picture: up to four downscale passes, each
// halving its input, then as many upscale passes back to full size; the
// last one (the apply pass) also reads the sharp source and writes the
// output, upscale attachment 3. With n levels the downscale passes 0..n-1
// and the upscale passes 4-n..3 run. Its assets are its own, not the asset
// manager's. Render thread.
class background_blur {
public:
    static constexpr std::int32_t k_max_levels = 4;

    class background_blur_commands_encoder final : public render_commands_encoder {
    public:
        background_blur_commands_encoder(fxr_resources_manager& resources, const background_blur& blur)
            : render_commands_encoder(resources), m_blur(blur)
        {}
        void preprocess(scene&) override {}
        // Nothing without a source.
        void encode_commands(scene& scene, ::zvl::fxr::render_commands& commands) override;

    private:
        void encode_pass(const render_target& target, const material& pass_material,
                         ::zvl::fxr::render_commands& commands) const;

        const background_blur& m_blur;
    };

    background_blur(const std::string& name, fxr_render_engine& engine);
    ~background_blur();
    background_blur(const background_blur&) = delete;
    background_blur& operator=(const background_blur&) = delete;

    // Both the first downscale pass and the apply pass read the source.
    void set_source(const std::shared_ptr<attachment>& source);
    // Rebinds the running upscale passes for the level count.
    void rewire();

    std::int32_t level_count() const noexcept { return m_levels; }
    // 1 to 4; callers clamp.
    void set_level_count(std::int32_t levels) noexcept { m_levels = levels; }

    // Created once, on the first call; owned by the blur.
    background_blur_commands_encoder* get_or_create_encoder(fxr_resources_manager& resources);
    background_blur_commands_encoder* encoder() const noexcept { return m_encoder.get(); }

    const std::shared_ptr<attachment>& output() const { return m_upscale_attachments.back(); }
    const std::shared_ptr<attachment>& source() const noexcept { return m_source; }
    const std::vector<std::shared_ptr<render_target>>& downscale_targets() const { return m_downscale_targets; }
    const std::vector<std::shared_ptr<attachment>>& downscale_attachments() const { return m_downscale_attachments; }
    const std::vector<std::shared_ptr<material>>& downscale_materials() const { return m_downscale_materials; }
    const std::vector<std::shared_ptr<render_target>>& upscale_targets() const { return m_upscale_targets; }
    const std::vector<std::shared_ptr<attachment>>& upscale_attachments() const { return m_upscale_attachments; }
    const std::vector<std::shared_ptr<material>>& upscale_materials() const { return m_upscale_materials; }
    const std::shared_ptr<mesh>& full_screen_mesh() const noexcept { return m_mesh; }

private:
    std::vector<std::shared_ptr<render_target>> m_downscale_targets;
    std::vector<std::shared_ptr<attachment>> m_downscale_attachments;
    std::vector<std::shared_ptr<material>> m_downscale_materials;
    std::vector<std::shared_ptr<render_target>> m_upscale_targets;
    std::vector<std::shared_ptr<attachment>> m_upscale_attachments;
    std::vector<std::shared_ptr<material>> m_upscale_materials;
    resource_context m_resource_context; // the mesh reads no files
    std::shared_ptr<mesh> m_mesh;
    std::unique_ptr<background_blur_commands_encoder> m_encoder;
    std::int32_t m_levels = k_max_levels;
    std::shared_ptr<attachment> m_source;
};

} // namespace assets
} // namespace zvl
