/*
 * Implements the scene tree's nodes: parent and child links, one component slot per kind, and
 * layer membership with its drawing budget. What the mesh instance draws is kept in m_counted, and
 * the layers the entity joined are charged that same figure, so joining, leaving and changing the
 * mesh instance go through charge or restore on them. A charge can be refused by throwing, so it
 * comes before the change it pays for. Attaching a subtree sets the parent link first and then
 * binds components again, because they look at their ancestors.
 */
#include "zvl/scene/internal/entity/entity.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/internal/components/mesh_instance.hpp"
#include "zvl/scene/internal/components/transformation.hpp"
#include "zvl/scene/internal/scene/layer.hpp"
#include "zvl/scene/internal/scene/render_list.hpp"

#include "zvl/utils/errors.hpp"

#include <algorithm>
#include <stdexcept>

namespace zvl {

namespace {

namespace errors = scene_errors::entity;

constexpr const char* invalid_child = "Invalid child pointer passed";
constexpr const char* invalid_layer = "Invalid layer pointer passed";
constexpr const char* unsupported_kind = "Unsupported component type";

using interfaces::component_type;

// The slot of a kind, or nothing for a value outside the kinds.
std::optional<std::size_t> slot_of(component_type kind)
{
    // The numeric value of the kind is the slot index: with six kinds, 0 to 5 are accepted, while
    // -1 and 6 give nullopt.
    auto value = static_cast<std::int32_t>(kind);
    if (value < 0 || value >= static_cast<std::int32_t>(entity::component_kinds))
        return std::nullopt;
    return static_cast<std::size_t>(value);
}

// Per slot, the component seen through its kind's interface: a component
// whose reported kind and casts disagree is refused with "Bad component
// cast" before it is stored.
using kind_view = void (*)(interfaces::component&);
// Indexed by slot_of, so the order must follow the numeric values of component_type.
constexpr std::array<kind_view, entity::component_kinds> kind_views{
    [](interfaces::component& c) { c.as_face_tracker(); },  [](interfaces::component& c) { c.as_transformation(); },
    [](interfaces::component& c) { c.as_mesh_instance(); }, [](interfaces::component& c) { c.as_face_morphing(); },
    [](interfaces::component& c) { c.as_hand_tracker(); },  [](interfaces::component& c) { c.as_body_tracker(); },
};

// The components that look at their entity's ancestors when bound, and so
// are bound again whenever their subtree is attached somewhere.
constexpr std::array rebound_kinds{component_type::mesh_instance, component_type::face_tracker,
                                   component_type::face_morphing, component_type::transformation};

void rebind_subtree(entity& node)
{
    // A node is bound before its children, so the ancestors inside the subtree are already bound
    // when a descendant looks up at them.
    for (auto kind : rebound_kinds)
        if (auto& c = node.component(kind))
            c->set_entity(node.weak_from_this());
    for (auto& child : node.children())
        rebind_subtree(*child);
}

// component() returns a reference, so the null it gives for an unknown kind must be an object that
// outlives the call.
const std::shared_ptr<interfaces::component> no_component;

// What a layer is charged for a member showing `shown`. Vertices past the
// frame bound count as one past it: a member that alone passes the bound is
// refused by every list that draws it whatever its exact figure, and the
// layer's sum over many such members stays far from overflowing.
frame_draws charged(const frame_draws& shown)
{
    return {shown.commands, shown.instances, std::min(shown.vertices, k_max_frame_vertices + 1)};
}

} // namespace

entity::entity(std::string name) : logged_object("entity"), m_name(std::move(name))
{
    // weak_from_this is still empty inside a constructor, so the transformation is stored here
    // without being bound; rebind_subtree binds it when the entity is attached to a parent.
    m_components[*slot_of(component_type::transformation)] = components::make_transformation();
}

entity::~entity() = default;

void entity::add_child(const std::shared_ptr<interfaces::entity>& child)
{
    // The cast gives null both for a null child and for another implementation of the interface;
    // either is logged and ignored, not thrown.
    auto typed = std::dynamic_pointer_cast<entity>(child);
    if (!typed) {
        log_warning(tag(), "%s", invalid_child);
        return;
    }
    auto self = shared_from_this();
    if (typed == self)
        raise<std::runtime_error>(errors::unit, errors::add_self_line, errors::add_self);
    // An entity has one parent at a time, so moving it means removing it first. A parent that has
    // been destroyed counts as none.
    if (!typed->m_parent.expired())
        raise<std::runtime_error>(errors::unit, errors::add_attached_line, errors::add_attached);
    // Only a detached ancestor gets here (the top of this tree); attaching
    // it would close a loop that nothing could free or walk.
    for (auto up = m_parent.lock(); up; up = up->m_parent.lock())
        if (up == typed)
            raise<std::runtime_error>(errors::unit, errors::add_ancestor_line, errors::add_ancestor);

    // The parent link must be set before rebind_subtree runs, or the components would find no
    // ancestors above the subtree.
    typed->m_parent = self;
    m_children.push_back(typed);
    rebind_subtree(*typed);
}

void entity::remove_child(const std::shared_ptr<interfaces::entity>& child)
{
    auto typed = std::dynamic_pointer_cast<entity>(child);
    // Called only for its check: it throws std::bad_weak_ptr, before anything changes, when no
    // shared_ptr owns this entity.
    shared_from_this();
    if (typed.get() == this)
        raise<std::runtime_error>(errors::unit, errors::remove_self_line, errors::remove_self);
    // Only direct children match; a null pointer, a deeper descendant or an unrelated entity is
    // reported as missing.
    if (!typed || std::erase(m_children, typed) == 0)
        raise<std::runtime_error>(errors::unit, errors::remove_missing_line, errors::remove_missing);
    typed->m_parent.reset();
}

std::vector<std::shared_ptr<interfaces::entity>> entity::get_children() const
{
    return {m_children.begin(), m_children.end()};
}

void entity::clear_children()
{
    // A child may live on through other owners, and with its old parent link still set add_child
    // would refuse it elsewhere.
    for (auto& child : m_children)
        child->m_parent.reset();
    m_children.clear();
}

std::shared_ptr<interfaces::entity> entity::find_child_by_name(const std::string& name)
{
    // The search starts with the entity itself and goes depth first in child order, so with
    // duplicate names the first one on that path wins.
    if (m_name == name)
        return shared_from_this();
    for (auto& child : m_children)
        if (auto found = child->find_child_by_name(name))
            return found;
    return nullptr;
}

std::shared_ptr<interfaces::entity> entity::get_parent() const { return m_parent.lock(); }

bool entity::is_active()
{
    // One inactive ancestor is enough to make the whole subtree inactive, though each descendant
    // keeps its own flag.
    if (!m_active)
        return false;
    for (auto up = m_parent.lock(); up; up = up->m_parent.lock())
        if (!up->m_active)
            return false;
    return true;
}

template <class F>
void entity::for_each_layer(F&& f) const
{
    // Layers are held weakly; one that has been destroyed is skipped, and its entry stays in the
    // list.
    for (auto& weak : m_layers)
        if (auto live = weak.lock())
            f(*live);
}

void entity::add_into_layer(const std::shared_ptr<interfaces::layer>& target)
{
    auto typed = std::dynamic_pointer_cast<layer>(target);
    if (!typed) {
        log_warning(tag(), "%s", invalid_layer);
        return;
    }
    // Joining the same layer twice would charge it twice for one member, so a repeat does nothing.
    for (auto& weak : m_layers)
        if (weak.lock() == typed)
            return;
    auto self = shared_from_this();
    // Checked before the entity joins: a refusal leaves both as they were.
    typed->charge({}, m_counted);
    try {
        m_layers.push_back(typed);
        typed->add_entity(self);
    } catch (...) {
        // The failure may come from push_back itself, so the last entry is dropped only if it
        // really is this layer.
        if (!m_layers.empty() && m_layers.back().lock() == typed)
            m_layers.pop_back();
        typed->restore(m_counted, {});
        throw;
    }
    if (component(component_type::face_morphing))
        typed->enable_morphing(true);
}

void entity::remove_from_layer(const std::shared_ptr<interfaces::layer>& target)
{
    auto found = std::find_if(m_layers.begin(), m_layers.end(), [&target](const std::weak_ptr<layer>& weak) {
        auto live = weak.lock();
        // An expired entry locks to null and would compare equal to a null target, so it has to be
        // ruled out first.
        return live && live == target;
    });
    if (found == m_layers.end())
        return;
    shared_from_this();
    // m_layers holds only a weak reference; this one keeps the layer alive until both its member
    // list and its count are updated.
    const std::shared_ptr<layer> left = found->lock();
    left->remove_entity(this);
    left->restore(m_counted, {});
    m_layers.erase(found);
}

std::vector<std::shared_ptr<interfaces::layer>> entity::get_layers() const
{
    std::vector<std::shared_ptr<interfaces::layer>> live;
    for_each_layer([&live](layer& l) { live.push_back(l.shared_from_this()); });
    return live;
}

void entity::add_component(const std::shared_ptr<interfaces::component>& added)
{
    if (!added)
        raise<std::invalid_argument>(errors::unit, errors::null_component_line, errors::null_component);
    auto kind = added->get_component_type();
    if (auto slot = slot_of(kind)) {
        // Runs before anything is charged or stored, so a component that fails its cast leaves the
        // entity as it was.
        kind_views[*slot](*added);
        if (kind == component_type::mesh_instance) {
            // The charge replaces the old instance's figure instead of adding to it, and a refusal
            // throws while the old instance is still in its slot. An instance of another
            // implementation counts as drawing nothing.
            const auto* instance = dynamic_cast<const components::mesh_instance*>(added.get());
            charge_draws(instance != nullptr ? instance->drawn() : frame_draws{});
        }
        m_components[*slot] = added;
        if (kind == component_type::mesh_instance)
            redraw_in_layers();
        else if (kind == component_type::face_morphing)
            for_each_layer([](layer& l) { l.enable_morphing(true); });
    } else {
        log_error(tag(), "%s", unsupported_kind);
    }
    // The entity owns its components, so it hands them a weak reference to itself; a strong one,
    // if kept, would form an ownership cycle.
    added->set_entity(weak_from_this());
}

bool entity::has_component(component_type kind) { return get_component(kind) != nullptr; }

std::shared_ptr<interfaces::component> entity::get_component(component_type kind)
{
    if (!slot_of(kind)) {
        log_error(tag(), "%s", unsupported_kind);
        return nullptr;
    }
    return component(kind);
}

void entity::remove_component(const std::shared_ptr<interfaces::component>& removed)
{
    if (!removed)
        raise<std::invalid_argument>(errors::unit, errors::null_component_line, errors::null_component);
    auto kind = removed->get_component_type();
    auto slot = slot_of(kind);
    if (!slot) {
        log_error(tag(), "%s", unsupported_kind);
        return;
    }
    // Brings the entity's charge to zero in each live layer; giving draws back needs no check
    // against the frame bounds.
    if (kind == component_type::mesh_instance)
        restore_draws({});
    m_components[*slot].reset();
    if (kind == component_type::mesh_instance)
        redraw_in_layers();
}

void entity::charge_draws(const frame_draws& shown)
{
    const frame_draws next = charged(shown);
    // One layer after another: two layers drawn by one list both grow it.
    std::vector<std::shared_ptr<layer>> done;
    try {
        for (auto& weak : m_layers)
            if (auto live = weak.lock()) {
                // Passes the old and the new figure together: going from 3 commands to 5 adds 2 to
                // the layer's count, not 5.
                live->charge(m_counted, next);
                done.push_back(std::move(live));
            }
    } catch (...) {
        // If the third layer refuses, the first two are taken back from next to m_counted, which
        // still holds the old figure because it is assigned only after the loop succeeds.
        for (const std::shared_ptr<layer>& live : done)
            live->restore(next, m_counted);
        throw;
    }
    m_counted = next;
}

void entity::redraw_in_layers()
{
    for_each_layer([](layer& l) { l.set_needs_rebuild(true); });
}

void entity::restore_draws(const frame_draws& shown) noexcept
{
    const frame_draws previous = charged(shown);
    // Each layer needs the figure it was last charged, so m_counted may be overwritten only after
    // the loop.
    for_each_layer([this, &previous](layer& l) { l.restore(m_counted, previous); });
    m_counted = previous;
}

const std::shared_ptr<interfaces::component>& entity::component(component_type kind) const
{
    auto slot = slot_of(kind);
    return slot ? m_components[*slot] : no_component;
}

std::shared_ptr<entity> make_entity(const std::string& name) { return std::make_shared<entity>(name); }

} // namespace zvl
