#pragma once

#include <zvl/interfaces/component.hpp>

#include <memory>

namespace zvl::components {

// First base of every component: the weak link to the owning entity and
// the casts, each of which fails here; a kind overrides only its own.
class component_base : public interfaces::component {
public:
    std::shared_ptr<interfaces::face_tracker> as_face_tracker() override;
    std::shared_ptr<interfaces::mesh_instance> as_mesh_instance() override;
    std::shared_ptr<interfaces::face_morphing> as_face_morphing() override;
    std::shared_ptr<interfaces::transformation_3d> as_transformation() override;
    std::shared_ptr<interfaces::hand_tracker> as_hand_tracker() override;
    std::shared_ptr<interfaces::body_tracker> as_body_tracker() override;

    // Replaces the link; the component never keeps an entity alive.
    void set_entity(const std::weak_ptr<interfaces::entity>& owner) override;

    // The owning entity, or null when there is none any more.
    std::shared_ptr<interfaces::entity> get_entity() const { return m_entity.lock(); }

protected:
    // Reports a cast to a kind this component is not: std::logic_error
    // "Bad component cast".
    [[noreturn]] static void bad_cast();

private:
    std::weak_ptr<interfaces::entity> m_entity;
};

} // namespace zvl::components
