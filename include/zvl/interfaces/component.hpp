#pragma once

#include <zvl/interfaces/component_type.hpp>
#include <zvl/sdk_export.h>

#include <memory>

namespace zvl::interfaces {

class entity;
class face_tracker;
class mesh_instance;
class face_morphing;
class transformation_3d;
class hand_tracker;
class body_tracker;

// What an entity carries: its place, what it draws, what it follows or how
// it deforms the face. Components are always owned by std::shared_ptr.
class ZVL_SDK_EXPORT component {
public:
    virtual ~component() = default;

    virtual component_type get_component_type() const = 0;

    // The same object seen through its kind's interface, sharing ownership
    // with the component's owner. A cast to another kind throws
    // std::logic_error "Bad component cast"; any cast on an object no
    // std::shared_ptr owns throws std::bad_weak_ptr.
    virtual std::shared_ptr<face_tracker> as_face_tracker() = 0;
    virtual std::shared_ptr<mesh_instance> as_mesh_instance() = 0;
    virtual std::shared_ptr<face_morphing> as_face_morphing() = 0;
    virtual std::shared_ptr<transformation_3d> as_transformation() = 0;
    virtual std::shared_ptr<hand_tracker> as_hand_tracker() = 0;
    virtual std::shared_ptr<body_tracker> as_body_tracker() = 0;

    // Called by the entity that adopts the component (and again whenever
    // the entity's subtree is attached under a new parent). The component
    // keeps the entity only weakly.
    virtual void set_entity(const std::weak_ptr<entity>& owner) = 0;
};

} // namespace zvl::interfaces
