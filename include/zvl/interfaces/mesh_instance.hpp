#pragma once

#include <zvl/sdk_export.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zvl::interfaces {

class component;
class material;
class mesh;
class physics_simulator;
class scene;

enum class animation_mode : std::int32_t { off = 0, loop = 1, once = 2, once_reversed = 3, fixed = 4 };

// Makes an entity draw a mesh: one material per named sub-geometry, a
// visibility flag and the playback state of one of the mesh's animation
// tracks. Times are nanoseconds.
class ZVL_SDK_EXPORT mesh_instance {
public:
    virtual ~mesh_instance() = default;

    virtual void set_visible(bool visible) = 0;
    virtual bool is_visible() const = 0;

    // Ignored while no mesh is bound; a name the mesh does not list is added.
    virtual void set_sub_geometry_material(const std::string& name, const std::shared_ptr<material>& material) = 0;
    // The material of that sub-geometry, or null.
    virtual std::shared_ptr<material> get_sub_geometry_material(const std::string& name) const = 0;
    // Every bound slot's material, null entries included.
    virtual std::vector<std::shared_ptr<material>> get_materials() const = 0;

    // A different mesh clears every material binding; the same mesh again
    // changes nothing.
    virtual void set_mesh(const std::shared_ptr<mesh>& mesh) = 0;
    virtual std::shared_ptr<mesh> get_mesh() const = 0;

    // Selects the track of that name from its start; a name the mesh does
    // not list changes nothing. Playing or paused stays as it was.
    virtual void animation_change(const std::string& name, animation_mode mode) = 0;
    // Resumes from the current offset.
    virtual void animation_play() = 0;
    virtual void animation_pause() = 0;
    // The offset becomes time_ns modulo the track's duration; without a
    // track nothing changes.
    virtual void animation_seek(std::uint64_t time_ns) = 0;
    virtual bool is_animation_playing() const = 0;
    virtual bool is_animation_finished() const = 0;

    virtual std::string get_animation() const = 0;
    virtual animation_mode get_animation_mode() const = 0;
    // Frame time of the latest advance, -1 when none since play or change.
    virtual std::int64_t get_animation_position_ns() const = 0;
    virtual std::uint64_t get_animation_duration_ns() const = 0;
    virtual std::uint64_t get_animation_time_offset_ns() const = 0;
    virtual void set_animation_time_offset_ns(std::uint64_t time_ns) = 0;

    // Null when the mesh has no simulated skeleton.
    virtual std::shared_ptr<physics_simulator> get_physics_simulator() const = 0;

    // Kind 0 attaches the braces animation built for the scene; other kinds
    // attach nothing.
    virtual void set_procedural_animation(std::int32_t type, const std::shared_ptr<scene>& scene) = 0;
    virtual bool has_procedural_animation() const = 0;

    virtual std::shared_ptr<component> as_component() = 0;

    // Invisible, no mesh, paused, mode off.
    static std::shared_ptr<mesh_instance> create();
};

} // namespace zvl::interfaces
