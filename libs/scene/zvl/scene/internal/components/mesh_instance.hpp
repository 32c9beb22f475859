#pragma once

#include "zvl/scene/internal/components/animation_clock.hpp"
#include "zvl/scene/internal/components/component_of.hpp"
#include "zvl/scene/internal/scene/frame_draws.hpp"

#include <zvl/interfaces/mesh_instance.hpp>

#include <chrono>
#include <unordered_map>

namespace zvl {
class entity;
class physics_simulator;
class procedural_mesh_animation;
} // namespace zvl

namespace zvl::components {

// What an entity draws: a mesh, a material per sub-geometry and the
// playback of one of the mesh's animation tracks.
class mesh_instance final
    : public component_of<mesh_instance, interfaces::mesh_instance, interfaces::component_type::mesh_instance> {
public:
    mesh_instance();

    std::shared_ptr<interfaces::mesh_instance> as_mesh_instance() override { return as_kind(); }
    std::shared_ptr<interfaces::component> as_component() override { return component_of::as_component(); }

    void set_visible(bool visible) override { m_visible = visible; }
    bool is_visible() const override { return m_visible; }

    // Both are refused, leaving the instance as it was, when an entity
    // holding the instance is in a layer whose drawing list would pass a
    // frame bound by the change.
    void set_sub_geometry_material(const std::string& name,
                                   const std::shared_ptr<interfaces::material>& material) override;
    std::shared_ptr<interfaces::material> get_sub_geometry_material(const std::string& name) const override;
    std::vector<std::shared_ptr<interfaces::material>> get_materials() const override;

    void set_mesh(const std::shared_ptr<interfaces::mesh>& mesh) override;
    std::shared_ptr<interfaces::mesh> get_mesh() const override { return m_mesh; }

    void animation_change(const std::string& name, interfaces::animation_mode mode) override;
    void animation_play() override;
    void animation_pause() override { m_clock.paused = true; }
    void animation_seek(std::uint64_t time_ns) override { m_clock.seek(time_ns); }
    bool is_animation_playing() const override { return m_clock.playing(); }
    bool is_animation_finished() const override { return m_clock.finished(); }

    std::string get_animation() const override { return m_animation_name; }
    interfaces::animation_mode get_animation_mode() const override { return m_clock.mode; }
    std::int64_t get_animation_position_ns() const override { return m_clock.last_frame_time; }
    std::uint64_t get_animation_duration_ns() const override { return m_clock.duration; }
    std::uint64_t get_animation_time_offset_ns() const override { return m_clock.time_offset; }
    void set_animation_time_offset_ns(std::uint64_t time_ns) override { m_clock.time_offset = time_ns; }

    std::shared_ptr<interfaces::physics_simulator> get_physics_simulator() const override;

    void set_procedural_animation(std::int32_t type, const std::shared_ptr<interfaces::scene>& scene) override;
    bool has_procedural_animation() const override { return m_procedural_animation != nullptr; }

    void set_entity(const std::weak_ptr<interfaces::entity>& owner) override;

    // What each task drawing an entity holding the instance encodes: one
    // command per sub-geometry of the mesh, each drawing the instances of
    // the material set for it (one without a material), and each instance
    // the sub-geometry's vertices. Kept as the mesh, its data and the
    // materials change.
    const frame_draws& drawn() const noexcept { return m_draws; }
    // What the instance would draw were its mesh's sub-geometries these,
    // drawing these vertices (element counts by position), with the
    // materials set for their names.
    frame_draws draws_showing(const std::vector<std::string>& names, const std::vector<std::uint32_t>& elements) const;
    // Charges `next` to every entity holding the instance (their layers'
    // lists check it) before the instance changes; throws, leaving every
    // count as it was, on a refusal. restore_owners takes a charge back.
    void charge_owners(const frame_draws& next);
    void restore_owners(const frame_draws& previous);
    // The mesh's data gave it these sub-geometries and vertices, charged
    // already.
    void adopt_names(const std::vector<std::string>& names, const std::vector<std::uint32_t>& elements);

    // Once per frame from the mesh animation updater.
    void advance_animation(std::int64_t frame_time_ns) { m_clock.advance(frame_time_ns); }
    // Sampling values for the renderer: fractional frame and frame count.
    float current_frame() const { return m_clock.current_frame; }
    float frame_count() const { return m_clock.frame_count; }
    std::uint32_t track() const { return m_track; }
    std::chrono::steady_clock::time_point creation_time() const { return m_creation_time; }
    const std::shared_ptr<procedural_mesh_animation>& procedural_animation() const { return m_procedural_animation; }
    // Present only while the bound mesh's skeleton is simulated.
    const std::shared_ptr<physics_simulator>& simulator() const { return m_physics_simulator; }
    // Replaces the procedural animation; null detaches it.
    void attach_procedural_animation(std::shared_ptr<procedural_mesh_animation> animation)
    {
        m_procedural_animation = std::move(animation);
    }

private:
    // Gives every bound material the current track's animation texture.
    void bind_bones();
    // Binds the auto-morph textures of the face-tracker ancestor's face
    // into the materials that sample them.
    void bind_face_textures(const std::shared_ptr<interfaces::entity>& owner);
    // A simulator for the skeleton of `mesh`, or a warning naming the mesh
    // when the skeleton cannot be simulated.
    void simulate(const std::shared_ptr<interfaces::mesh>& mesh);

    // The live entities that hold the instance, each once.
    std::vector<std::shared_ptr<entity>> holding_owners() const;
    // The draws changed: the layers of the entities holding the instance
    // rebuild their draw records.
    void redraw_owners() const;

    struct slot {
        std::shared_ptr<interfaces::material> material;
        // The mesh's sub-geometries of the name, each drawn with the
        // material; 0 for a name that only keeps what was set for it.
        std::uint64_t draws = 0;
        // Their vertices, which each instance of the material draws again.
        std::uint64_t vertices = 0;
    };

    bool m_visible = false;
    std::shared_ptr<interfaces::mesh> m_mesh;
    std::unordered_map<std::string, slot> m_materials;
    frame_draws m_draws;
    // The entities the instance was added to; those that still hold it
    // draw it.
    std::vector<std::weak_ptr<entity>> m_owners;
    std::size_t m_owners_after_prune = 0;
    std::string m_animation_name;
    animation_clock m_clock;
    std::uint32_t m_track = 0;
    std::chrono::steady_clock::time_point m_creation_time;
    std::shared_ptr<physics_simulator> m_physics_simulator;
    std::shared_ptr<procedural_mesh_animation> m_procedural_animation;
};

} // namespace zvl::components
