#pragma once

#include "zvl/scene/internal/animation/procedural_mesh_animation.hpp"

#include <array>
#include <cstdint>
#include <memory>

namespace zvl {

class fxr_render_engine;
class scene;
struct braces_gap;
struct braces_workspace;
class face_data;

// Fits a skinned teeth-braces mesh to the visible teeth of the face that an
// ancestor entity tracks: measures the gap between the teeth in the camera
// image, moves a two-jaw teeth model towards it (smoothed over frames) and
// writes its twelve bones into "zvl_BRACES_BONES" as row-major 4x4
// matrices in the face's model space. One braces mesh per effect: every
// instance makes a list of that name and the uniform table keeps one.
class pma_braces final : public procedural_mesh_animation {
public:
    static constexpr const char* bones_list = "zvl_BRACES_BONES";
    static constexpr std::uint32_t bone_count = 12;

    // Adds the bones list to the scene's render engine. An engine without a
    // back-end context throws std::logic_error "backend_context was not
    // initialized". A list made after the GPU build has no uniforms: such
    // an animation logs one WARNING and never writes.
    explicit pma_braces(scene& owner);
    ~pma_braces() override;
    pma_braces(const pma_braces&) = delete;
    pma_braces& operator=(const pma_braces&) = delete;

    void animate(entity& owner, interfaces::scene& scene, frame_data& frame, std::int64_t time_ns) override;

    // The fitting step alone, from a measured gap: updates the smoothing
    // state and writes the bones. face holds the head-model vertices (3308 x
    // 3 floats) and the camera matrices; width and height are the camera
    // image's upright size.
    void fit(fxr_render_engine& engine, const face_data& face, const braces_gap& gap, float width, float height);

    // Smoothing state: upper-jaw offset, hinge-target offset, lower-tip
    // offset, three floats each (lateral, vertical, depth).
    const std::array<float, 9>& state() const noexcept { return m_state; }
    std::uint64_t list() const noexcept { return m_list; }

private:
    std::array<float, 9> m_state{};
    std::uint64_t m_list = 0;
    // The measurement's buffers, made with the animation and kept between
    // frames.
    std::unique_ptr<braces_workspace> m_work;
};

} // namespace zvl
