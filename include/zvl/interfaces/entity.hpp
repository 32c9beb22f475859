#pragma once

#include <zvl/interfaces/component_type.hpp>
#include <zvl/sdk_export.h>

#include <memory>
#include <string>
#include <vector>

namespace zvl::interfaces {

class component;
class layer;

// A node of the scene tree: a name, owned children, a weak link to its
// parent, at most one component per kind, the layers it joined and an
// active flag that holds only while every ancestor is active too. Entities
// are always owned by std::shared_ptr.
class ZVL_SDK_EXPORT entity {
public:
    virtual ~entity() = default;

    virtual void set_name(const std::string& name) = 0;
    virtual std::string get_name() const = 0;

    // Attaches child as the last child. Throws std::runtime_error for this
    // entity itself, an entity that already has a parent, or an ancestor of
    // this entity; the tree is then unchanged. A null child (or one this
    // library did not make) is logged and ignored.
    virtual void add_child(const std::shared_ptr<entity>& child) = 0;
    // Throws std::runtime_error for this entity itself or an entity that is
    // not a child.
    virtual void remove_child(const std::shared_ptr<entity>& child) = 0;
    virtual std::vector<std::shared_ptr<entity>> get_children() const = 0;
    virtual void clear_children() = 0;
    // Depth first, this entity first; null when nothing has that name.
    virtual std::shared_ptr<entity> find_child_by_name(const std::string& name) = 0;
    virtual std::shared_ptr<entity> get_parent() const = 0;

    virtual void set_active(bool active) = 0;
    virtual bool is_active() = 0;

    virtual void add_into_layer(const std::shared_ptr<layer>& target) = 0;
    virtual void remove_from_layer(const std::shared_ptr<layer>& target) = 0;
    virtual std::vector<std::shared_ptr<layer>> get_layers() const = 0;

    // Replaces the component of the same kind. Throws
    // std::invalid_argument for a null component.
    virtual void add_component(const std::shared_ptr<component>& added) = 0;
    virtual bool has_component(component_type kind) = 0;
    virtual std::shared_ptr<component> get_component(component_type kind) = 0;
    // Empties the slot of the argument's kind, whichever component is in
    // it. Throws std::invalid_argument for a null component.
    virtual void remove_component(const std::shared_ptr<component>& removed) = 0;
};

} // namespace zvl::interfaces
