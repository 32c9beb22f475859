/*
 * Supplies the failing default for each kind cast, so that a component answers only the cast its
 * own class overrides, and stores the weak link to the owner.
 */
#include "zvl/scene/internal/components/component_base.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/utils/errors.hpp"

#include <stdexcept>

namespace zvl::components {

namespace {

namespace errors = scene_errors::component_base;

} // namespace

// Never returns, which is why the casts below need no return statement.
void component_base::bad_cast() { raise<std::logic_error>(errors::unit, errors::bad_cast_line, errors::bad_cast_text); }

std::shared_ptr<interfaces::face_tracker> component_base::as_face_tracker() { bad_cast(); }
std::shared_ptr<interfaces::mesh_instance> component_base::as_mesh_instance() { bad_cast(); }
std::shared_ptr<interfaces::face_morphing> component_base::as_face_morphing() { bad_cast(); }
std::shared_ptr<interfaces::transformation_3d> component_base::as_transformation() { bad_cast(); }
std::shared_ptr<interfaces::hand_tracker> component_base::as_hand_tracker() { bad_cast(); }
std::shared_ptr<interfaces::body_tracker> component_base::as_body_tracker() { bad_cast(); }

// An empty or expired owner is accepted; get_entity() then gives null.
void component_base::set_entity(const std::weak_ptr<interfaces::entity>& owner) { m_entity = owner; }

} // namespace zvl::components
