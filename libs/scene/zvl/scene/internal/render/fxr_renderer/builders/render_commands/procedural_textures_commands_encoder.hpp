#pragma once

#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/render_commands_encoder.hpp"

#include <cstdint>
#include <map>
#include <vector>

namespace zvl {

// What a procedural texture asset offers the render engine: the key that
// orders it among the other procedural textures (ascending), the encoder
// of its passes, made on the first request (none when it has nothing to
// draw), and whether a material samples it. The engine tells it each
// frame whether its passes are drawn.
class procedural_commands_source {
public:
    virtual ~procedural_commands_source() = default;
    virtual std::int64_t order_key() const = 0;
    virtual render_commands_encoder* commands_encoder(fxr_resources_manager& resources_manager) = 0;
    virtual bool sampled() const = 0;
    virtual void set_drawn(bool drawn) = 0;
};

// Runs the encoders of the scene's procedural textures in the order of
// their keys; textures with equal keys keep the order in which the asset
// manager listed them when they were first collected. A texture that no
// material samples is drawn only when it is the last with passes: the
// frame shows the last pass drawn, so an effect whose render list draws
// nothing shows it. Others that nothing samples cost the frame nothing.
class procedural_textures_commands_encoder final : public render_commands_encoder {
public:
    using render_commands_encoder::render_commands_encoder;

    void preprocess(scene& scene) override;
    void encode_commands(scene& scene, ::zvl::fxr::render_commands& commands) override;

private:
    template <class Visit>
    void visit(scene& scene, Visit&& visit_encoder);

    // Filled at the first visit that finds procedural textures; the asset
    // manager keeps them alive for the life of the scene, and none is made
    // once the render engine is built.
    std::map<std::int64_t, std::vector<procedural_commands_source*>> m_textures_by_order;
};

} // namespace zvl
