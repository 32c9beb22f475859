#pragma once

#include "zvl/scene/internal/render/fxr_renderer/builders/fxr_resources_manager.hpp"
#include "zvl/fxr/render_command.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zvl {

class scene;

// Produces render commands for a scene: prepares its resources once before
// the GPU build, then appends its commands every frame.
class render_commands_encoder {
public:
    explicit render_commands_encoder(fxr_resources_manager& resources_manager) : m_resources_manager(resources_manager)
    {}
    virtual ~render_commands_encoder() = default;

    virtual void preprocess(scene& scene) = 0;
    virtual void encode_commands(scene& scene, ::zvl::fxr::render_commands& commands) = 0;

    // Appends {1, shader, drawable, draw id, instance count}.
    static void encode_draw(std::uint32_t shader, std::uint32_t drawable, std::uint32_t draw_id,
                            ::zvl::fxr::render_commands& commands, std::uint32_t instance_count = 0);

    // Appends {0, 0, the pass view's pass, 0xFFFFFFFF, 0}; a handler the
    // manager does not know fails with "cannot find pass.".
    void encode_pass_begin(std::uint64_t pass_handler, ::zvl::fxr::render_commands& commands) const;

protected:
    fxr_resources_manager& m_resources_manager;
};

// The face static-position pass an asset manager asks for: drawn exactly
// once, in the first frame after the request.
struct static_pos_pass_request {
    bool requested = false;
    std::uint64_t pass = 0;   // pass handler of its render target
    std::uint32_t shader = 0; // its material's shader handler
    std::uint64_t mesh = 0;   // mesh handler; its first drawable is drawn
};

// If the pass is requested: appends its begin-pass command and
// {1, shader, first drawable of the mesh, 0, 0}, then clears the request.
void encode_static_pos_pass(static_pos_pass_request& request, fxr_resources_manager& resources_manager,
                            ::zvl::fxr::render_commands& commands);

// The ordered encoders of a scene's render engine. Each frame it encodes the
// static-position pass (when the scene's asset manager requested it), then
// asks every encoder in order.
class render_commands_encoders_aggregate : public render_commands_encoder {
public:
    // Finds the static-position request of a scene's asset manager, or null.
    using static_pos_pass_source = std::function<static_pos_pass_request*(scene&)>;

    render_commands_encoders_aggregate(fxr_resources_manager& resources_manager,
                                       std::vector<std::unique_ptr<render_commands_encoder>> encoders,
                                       static_pos_pass_source static_pos_pass = {});
    // Destroys the encoders from the last to the first.
    ~render_commands_encoders_aggregate() override;

    // Appends an encoder; only while the back-end context is made.
    void add(std::unique_ptr<render_commands_encoder> encoder) { m_encoders.push_back(std::move(encoder)); }
    const std::vector<std::unique_ptr<render_commands_encoder>>& encoders() const noexcept { return m_encoders; }

    void preprocess(scene& scene) override;
    // Appends to the list; the caller clears it before.
    void encode_commands(scene& scene, ::zvl::fxr::render_commands& commands) override;

private:
    std::vector<std::unique_ptr<render_commands_encoder>> m_encoders;
    static_pos_pass_source m_static_pos_pass;
};

} // namespace zvl
