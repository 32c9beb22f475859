#pragma once

// The ten scene updaters, in the order the scene creates and runs them.

#include "zvl/scene/internal/updaters/scene_updater.hpp"

#include <memory>
#include <vector>

namespace zvl {

namespace components {
class mesh_instance;
}

// Places the scene camera and the face-tracked entities from the face
// tracker's result.
class xform_extractor final : public scene_updater {
public:
    xform_extractor() : scene_updater("xform_extractor") {}
    void update(scene& owner, frame_data& frame, std::int64_t time_ns, const quat& rotation) override;
};

// Hand-tracked entities, hand meshes and the watch camera.
class hands_updater final : public scene_updater {
public:
    hands_updater() : scene_updater("hands_updater") {}
    void update(scene& owner, frame_data& frame, std::int64_t time_ns, const quat& rotation) override;
};

// Body-tracked entities and the pose landmarks of their simulators.
class body_updater final : public scene_updater {
public:
    body_updater() : scene_updater("body_updater") {}
    void update(scene& owner, frame_data& frame, std::int64_t time_ns, const quat& rotation) override;
};

// Switches tracker entities on while what they track is in the frame.
class entities_visibility final : public scene_updater {
public:
    entities_visibility() : scene_updater("entities_visibility") {}
    void update(scene& owner, frame_data& frame, std::int64_t time_ns, const quat& rotation) override;
};

// World matrices of every entity, and "zvl_MV_".
class xform_updater final : public scene_updater {
public:
    xform_updater() : scene_updater("xform_updater") {}
    void update(scene& owner, frame_data& frame, std::int64_t time_ns, const quat& rotation) override;
};

// The per-frame hook of every mesh drawn by a mesh instance.
class mesh_updater final : public scene_updater {
public:
    mesh_updater() : scene_updater("mesh_updater") {}
    void update(scene& owner, frame_data& frame, std::int64_t time_ns, const quat& rotation) override;
};

// Procedural, physics and skeletal animation of mesh instances, and
// "zvl_ANIM_".
class mesh_animation final : public scene_updater {
public:
    mesh_animation() : scene_updater("mesh_animation") {}
    void update(scene& owner, frame_data& frame, std::int64_t time_ns, const quat& rotation) override;

    // The simulated or posed bones of an instance into its mesh's hierarchy
    // texture (3 x bone count RGBA32F texels in one row). The simulation
    // clock is the instance's lifetime; the rotation orients gravity.
    // Instances without a simulator, a mesh or a hierarchy texture are left
    // alone.
    static void animate(components::mesh_instance& instance, const mat4& world, std::int64_t time_ns,
                        const quat& rotation);
};

// The action-units parameter list.
class action_units_updater final : public scene_updater {
public:
    action_units_updater() : scene_updater("action_units_updater") {}
    void update(scene& owner, frame_data& frame, std::int64_t time_ns, const quat& rotation) override;
};

// The trigger flags of face tracker components.
class triggers_updater final : public scene_updater {
public:
    triggers_updater() : scene_updater("triggers_updater") {}
    void update(scene& owner, frame_data& frame, std::int64_t time_ns, const quat& rotation) override;
};

// Warp meshes of beauty and lips morphs under face-tracked entities, from
// the tracked face's head-model vertices. Each updater has its own output
// buffers, made once, so players drawing on different threads never share
// them and a frame allocates nothing.
class morphs_updater final : public scene_updater {
public:
    morphs_updater();
    ~morphs_updater() override;
    void update(scene& owner, frame_data& frame, std::int64_t time_ns, const quat& rotation) override;

private:
    std::vector<float> m_beauty; // 843 vertices of (source, morphed)
    std::vector<float> m_lips;   // 731 vertices of (source, morphed)
};

// A new set, in running order.
std::vector<std::unique_ptr<scene_updater>> make_scene_updaters();

} // namespace zvl
