#pragma once

// The per-frame work of the mesh updater and the mesh animation updater,
// over the entities below a root (the root itself is not visited). Render
// thread; neither allocates once every entity has been seen.

#include <zvl/types/pose.hpp>

#include <cstdint>

namespace zvl {

class entity;
class frame_data;
class fxr_render_engine;

namespace interfaces {
class scene;
}

// Calls the per-frame hook of the mesh of every mesh instance, so dynamic
// meshes rebuild their geometry. Instances without a mesh are skipped.
void update_meshes(const entity& root, interfaces::scene& scene, frame_data& frame);

// Where the animation sampling values go: the per-draw list and how many
// elements it has (entities created after the GPU build have none).
struct animation_values_list {
    fxr_render_engine& engine;
    std::uint64_t handler;
    std::uint64_t elements;
};

// Advances the animation of every mesh instance that has a mesh: its
// procedural animation when it has one, else its simulated bones (values
// (0, 1, bone count, 0): one frame) with the rotation orienting gravity,
// else its track, whose values (current frame, frame count, the mesh's bone
// count, 0) go to the entity's element of `values` when the entity owns its
// draw index. An unsupported animation mode throws std::logic_error and
// ends the walk.
void animate_meshes(const entity& root, interfaces::scene& scene, frame_data& frame, std::int64_t time_ns,
                    const animation_values_list& values, const quat& rotation = {0.f, 0.f, 0.f, 1.f});

} // namespace zvl
