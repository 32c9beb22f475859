#pragma once

#include "zvl/scene/internal/assets/meshes/skinned_mesh_data.hpp"

#include <zvl/interfaces/physics_simulator.hpp>
#include <zvl/types/pose.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zvl {

// A skeleton as a chain of point masses: every bone's tip is a particle,
// every root's origin one more (named "~" + the root's name, pinned to the
// entity). Verlet steps at a fixed 1/60 s move the free particles under
// gravity with damping, rigid and soft links and sphere colliders; then each
// bone turns to point at its simulated tip. The same bones can instead
// follow body-pose landmarks. Render thread.
class physics_simulator final : public interfaces::physics_simulator {
public:
    using point = std::array<float, 3>;
    // Rows 0..2 of a bone's skinning matrix.
    using bone_rows = std::array<float, 12>;

    struct rigid_link {
        std::uint16_t a;
        std::uint16_t b;
        float rest;
    };
    struct soft_link {
        std::uint16_t a;
        std::uint16_t b;
        float rest;
        float stiffness;
    };
    struct sphere {
        point centre; // model space
        float radius;
    };

    static constexpr std::int32_t physics_type = 0;
    static constexpr std::int32_t pose_type = 1;
    // The landmark index of a bone that follows none.
    static constexpr std::uint8_t no_landmark = 39;
    static constexpr std::size_t landmark_count = 39;

    // Why a skeleton cannot be simulated, or null when it can: the bind
    // pose comes from the first track's first `bone_count` matrices, and
    // the skeleton's three lists need one entry per bone.
    static const char* unsupported(std::uint32_t bone_count, const std::vector<skinned_mesh_animation>& animations,
                                   const std::vector<std::uint8_t>& parents,
                                   const std::vector<std::array<float, 16>>& inverse_binds,
                                   const std::vector<std::string>& names);

    // Only for skeletons that unsupported() accepts.
    physics_simulator(std::uint32_t bone_count, const std::vector<skinned_mesh_animation>& animations,
                      const std::vector<std::uint8_t>& parents, const std::vector<std::array<float, 16>>& inverse_binds,
                      const std::vector<std::string>& names);

    void set_gravity(const interfaces::vec3& gravity) override;
    void set_damping(float damping) override { m_damping = damping; }
    void set_inv_mass(const std::string& bone, float inv_mass) override;
    // Indices above 255 throw std::out_of_range: a script's -1 arrives as
    // 4294967295 and would size billions of spheres.
    void set_sphere_collider(std::uint32_t index, const interfaces::vec3& centre, float radius) override;
    void set_constraint(const std::string& from, const std::string& to, float length) override;
    void set_bones_in_mv_space(bool enabled) override { m_bones_in_mv_space = enabled; }
    void reset() override;

    // 0 physics, 1 pose.
    std::int32_t sim_type = physics_type;

    // Advances to t seconds (at most 8 substeps) with the entity's world
    // matrix and the rotation that orients gravity, then re-orients the
    // bones.
    void step(const mat4& world, const quat& rotation, double t);
    // The bones' skinning rows for this frame: the physics step first when
    // `physics`, else the pose left by the landmarks; with
    // `bones_in_mv_space` the rows are taken back out of the entity's frame.
    const std::vector<bone_rows>& evaluate(const mat4& world, const quat& rotation, bool bones_in_mv_space,
                                           bool physics, double t);
    // Bones follow body landmarks (x, y, z each, in the landmark table's
    // order). Fewer than 39 points are ignored.
    void set_pose_landmarks(const point* points, std::size_t count);

    bool bones_in_mv_space() const noexcept { return m_bones_in_mv_space; }
    std::uint32_t bone_count() const noexcept { return m_bone_count; }

    // The simulation state, for inspection.
    const std::vector<point>& bind_positions() const noexcept { return m_bind_positions; }
    const std::vector<point>& positions() const noexcept { return m_positions[m_current]; }
    const std::vector<std::uint16_t>& origin_particles() const noexcept { return m_origin; }
    const std::vector<float>& inverse_masses() const noexcept { return m_inverse_masses; }
    const std::vector<std::string>& particle_names() const noexcept { return m_names; }
    const std::vector<point>& local_tips() const noexcept { return m_local_tips; }
    const std::vector<std::uint8_t>& landmark_indices() const noexcept { return m_landmark_index; }
    const std::vector<rigid_link>& rigid_links() const noexcept { return m_rigid_links; }
    const std::vector<soft_link>& soft_links() const noexcept { return m_soft_links; }
    const std::vector<sphere>& spheres() const noexcept { return m_spheres; }
    const std::vector<mat4>& bone_world_matrices() const noexcept { return m_world; }
    bool reset_requested() const noexcept { return m_reset; }
    std::uint64_t last_step() const noexcept { return m_last_step; }
    point gravity() const noexcept { return m_gravity; }
    float damping() const noexcept { return m_damping; }

private:
    // The particle of a bone name, then of a "~" root name; -1 for none.
    int find_particle(const std::string& name) const;
    void project_links(const mat4& world);
    void orient_bones(const mat4& world);

    bool m_bones_in_mv_space = false;
    std::uint32_t m_bone_count;
    std::vector<mat4> m_local_bind;
    std::vector<mat4> m_world;
    std::vector<std::uint8_t> m_parents;
    std::vector<std::array<float, 16>> m_inverse_binds;
    std::vector<std::string> m_names;
    std::vector<point> m_bind_positions;
    std::vector<point> m_local_tips;
    std::vector<std::uint16_t> m_origin;
    bool m_reset = true;
    std::vector<float> m_inverse_masses;
    std::array<std::vector<point>, 2> m_positions;
    std::size_t m_current = 0;
    std::uint64_t m_last_step = 0;
    point m_gravity{0.f, -1.f, 0.f};
    float m_damping = 0.99f;
    std::vector<rigid_link> m_rigid_links;
    std::size_t m_skeleton_links = 0;
    std::vector<soft_link> m_soft_links;
    std::vector<sphere> m_spheres;
    std::vector<std::uint8_t> m_landmark_index;
    std::vector<point> m_landmarks;
    std::vector<bone_rows> m_output;
};

} // namespace zvl
