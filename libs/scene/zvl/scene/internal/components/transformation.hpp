#pragma once

#include "zvl/scene/internal/components/component_of.hpp"

#include <zvl/interfaces/transformation_3d.hpp>
#include <zvl/types/pose.hpp>

namespace zvl::components {

// Translation, Euler rotation (radians) and scale of an entity, with the
// local matrix kept in step with them and the world matrix as of the last
// update_world_matrix. Matrices are column-major.
class transformation final
    : public component_of<transformation, interfaces::transformation_3d, interfaces::component_type::transformation> {
public:
    std::shared_ptr<interfaces::transformation_3d> as_transformation() override { return as_kind(); }

    void set_translation(const interfaces::vec3& translation) override;
    interfaces::vec3 get_translation() const override { return m_translation; }
    void set_rotation(const interfaces::vec3& radians) override;
    interfaces::vec3 get_rotation() const override { return m_rotation; }
    void set_scale(const interfaces::vec3& scale) override;
    interfaces::vec3 get_scale() const override { return m_scale; }

    // local = T * Rx * Ry * Rz * S, sines and cosines in single precision.
    void update_local_matrix();
    // world = parent_world * local; pass the identity for an entity without
    // a parent transformation.
    void update_world_matrix(const mat4& parent_world);
    // Places the entity from a tracking matrix: the matrix becomes the local
    // matrix and, when it decomposes, gives translation, scale and the
    // rotation as Euler angles in degrees; otherwise those keep their values.
    void set_from_matrix(const mat4& matrix);

    const mat4& get_local_matrix() const { return m_local; }
    const mat4& get_world_matrix() const { return m_world; }

private:
    interfaces::vec3 m_translation{0.f, 0.f, 0.f};
    interfaces::vec3 m_rotation{0.f, 0.f, 0.f};
    interfaces::vec3 m_scale{1.f, 1.f, 1.f};
    mat4 m_local{};
    mat4 m_world{};
};

// A transformation at the origin with unit scale, its local and world
// matrices computed (both the identity).
std::shared_ptr<transformation> make_transformation();

// The column-major product a * b.
mat4 multiply(const mat4& a, const mat4& b);

// The 4x4 identity.
inline constexpr mat4 identity_matrix{1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f};

} // namespace zvl::components
